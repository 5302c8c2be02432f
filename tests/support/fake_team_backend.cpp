#include "tests/support/fake_team_backend.h"

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>

namespace {

using Json = FakeTeamBackend::Json;

HttpRoute jsonAnswer(int status, const Json& body)
{
    return HttpRoute{.status = status,
                     .headers = {{"Content-Type", "application/json; charset=utf-8"}},
                     .body = QByteArray::fromStdString(body.dump())};
}

HttpRoute messageAnswer(int status, const char* message)
{
    return jsonAnswer(status, Json{{"message", message}});
}

// The "sub" claim of an unsigned three-part token, or empty.
QString subjectOf(const QByteArray& token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
    const Json claims = Json::parse(payload.toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string())
        return {};
    return QString::fromStdString(claims["sub"].get<std::string>());
}

QString idOf(const Json& record, int serial)
{
    if (record.is_object() && record.contains("id") && record["id"].is_string())
        return QString::fromStdString(record["id"].get<std::string>());
    return QStringLiteral("seeded-%1").arg(serial);
}

void put(QList<QString>& order, QHash<QString, Json>& records, const QString& id, Json record)
{
    if (!records.contains(id))
        order.append(id);
    records.insert(id, std::move(record));
}

Json listOf(const QList<QString>& order, const QHash<QString, Json>& records)
{
    Json list = Json::array();
    for (const QString& id : order)
        list.push_back(records.value(id));
    return list;
}

} // namespace

FakeTeamBackend::FakeTeamBackend()
{
    _server.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

void FakeTeamBackend::setMemberships(const QString& userId, const QList<Membership>& memberships)
{
    QMutexLocker lock(&_mutex);
    _memberships.insert(userId, memberships);
}

QList<Json> FakeTeamBackend::annotations(const QString& orgId) const
{
    QMutexLocker lock(&_mutex);
    const Store store = _stores.value(orgId);
    QList<Json> records;
    for (const QString& id : store.annotationOrder)
        records.append(store.annotations.value(id));
    return records;
}

QList<Json> FakeTeamBackend::routes(const QString& orgId) const
{
    QMutexLocker lock(&_mutex);
    const Store store = _stores.value(orgId);
    QList<Json> records;
    for (const QString& id : store.routeOrder)
        records.append(store.routes.value(id));
    return records;
}

std::optional<Json> FakeTeamBackend::annotation(const QString& orgId, const QString& id) const
{
    QMutexLocker lock(&_mutex);
    const Store store = _stores.value(orgId);
    if (!store.annotations.contains(id))
        return std::nullopt;
    return store.annotations.value(id);
}

std::optional<Json> FakeTeamBackend::route(const QString& orgId, const QString& id) const
{
    QMutexLocker lock(&_mutex);
    const Store store = _stores.value(orgId);
    if (!store.routes.contains(id))
        return std::nullopt;
    return store.routes.value(id);
}

void FakeTeamBackend::putAnnotationRecord(const QString& orgId, const Json& record)
{
    QMutexLocker lock(&_mutex);
    Store& store = _stores[orgId];
    put(store.annotationOrder, store.annotations, idOf(record, ++_serial), record);
}

void FakeTeamBackend::putRouteRecord(const QString& orgId, const Json& record)
{
    QMutexLocker lock(&_mutex);
    Store& store = _stores[orgId];
    put(store.routeOrder, store.routes, idOf(record, ++_serial), record);
}

void FakeTeamBackend::removeAnnotationRecord(const QString& orgId, const QString& id)
{
    QMutexLocker lock(&_mutex);
    Store& store = _stores[orgId];
    store.annotations.remove(id);
    store.annotationOrder.removeAll(id);
}

void FakeTeamBackend::removeRouteRecord(const QString& orgId, const QString& id)
{
    QMutexLocker lock(&_mutex);
    Store& store = _stores[orgId];
    store.routes.remove(id);
    store.routeOrder.removeAll(id);
}

void FakeTeamBackend::setFaultPolicy(FaultPolicy policy)
{
    QMutexLocker lock(&_mutex);
    _faults = std::move(policy);
}

void FakeTeamBackend::setWriteListener(WriteListener listener)
{
    QMutexLocker lock(&_mutex);
    _writes = std::move(listener);
}

int FakeTeamBackend::hangCount() const
{
    QMutexLocker lock(&_mutex);
    return _hangs;
}

void FakeTeamBackend::failNext(const QByteArray& method, const QByteArray& pathPrefix, const HttpRoute& answer,
                               int count)
{
    QMutexLocker lock(&_mutex);
    for (int i = 0; i < count; ++i)
        _scripted.append(Scripted{method, pathPrefix, answer});
}

// Called on the server's thread; `_mutex` guards the state.
HttpRoute FakeTeamBackend::handle(const RecordedRequest& request)
{
    QMutexLocker lock(&_mutex);
    for (qsizetype i = 0; i < _scripted.size(); ++i) {
        if (_scripted[i].method == request.method && request.path.startsWith(_scripted[i].pathPrefix)) {
            HttpRoute answer = _scripted.takeAt(i).answer;
            _hangs += answer.hang ? 1 : 0;
            return answer;
        }
    }
    const std::optional<InjectedFault> fault = _faults ? _faults(request) : std::nullopt;
    if (fault && !fault->afterApplying) {
        _hangs += fault->answer.hang ? 1 : 0;
        return fault->answer;
    }
    const HttpRoute answer = serve(request);
    const bool wrote = (request.method == "PUT" || request.method == "DELETE") && answer.status >= 200
                       && answer.status < 300;
    if (wrote && _writes) {
        const QStringList parts = QString::fromUtf8(request.path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        _writes(parts.value(1), QString::fromUtf8(request.header("X-Device-Id")));
    }
    if (fault) {
        _hangs += fault->answer.hang ? 1 : 0;
        return fault->answer;
    }
    return answer;
}

HttpRoute FakeTeamBackend::serve(const RecordedRequest& request)
{
    const QString userId = subjectOf(request.header("Authorization"));
    if (userId.isEmpty())
        return messageAnswer(401, "Unauthorized");
    const QStringList parts = QString::fromUtf8(request.path).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    if (parts == QStringList{QStringLiteral("me"), QStringLiteral("memberships")} && request.method == "GET") {
        Json list = Json::array();
        for (const Membership& membership : _memberships.value(userId)) {
            list.push_back(Json{
                {"org_id", membership.orgId.toStdString()},
                {"plan", membership.plan.toStdString()},
                {"role", membership.role.toStdString()},
                {"active", membership.active},
                {"owner_email", membership.ownerEmail ? Json(membership.ownerEmail->toStdString()) : Json()},
            });
        }
        return jsonAnswer(200, Json{{"memberships", std::move(list)}});
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("orgs") && parts[2] == QLatin1String("shared"))
        return handleOrg(request, userId, parts);
    return messageAnswer(404, "Not found");
}

HttpRoute FakeTeamBackend::handleOrg(const RecordedRequest& request, const QString& userId, const QStringList& parts)
{
    const QString orgId = parts[1];
    const QList<Membership> memberships = _memberships.value(userId);
    const bool member = std::any_of(memberships.begin(), memberships.end(),
                                    [&orgId](const Membership& m) { return m.orgId == orgId; });
    if (!member)
        return messageAnswer(403, "Not a member of this team");
    Store& store = _stores[orgId];

    if (parts.size() == 3) {
        if (request.method != "GET")
            return messageAnswer(405, "Method not allowed");
        return jsonAnswer(200, Json{{"annotations", listOf(store.annotationOrder, store.annotations)},
                                    {"routes", listOf(store.routeOrder, store.routes)}});
    }
    if (parts.size() != 5 || (parts[3] != QLatin1String("annotations") && parts[3] != QLatin1String("routes")))
        return messageAnswer(404, "Not found");
    const bool isPoint = parts[3] == QLatin1String("annotations");
    const QString id = parts[4];
    QList<QString>& order = isPoint ? store.annotationOrder : store.routeOrder;
    QHash<QString, Json>& records = isPoint ? store.annotations : store.routes;

    if (request.method == "DELETE") {
        if (!records.contains(id))
            return messageAnswer(404, "Not found");
        records.remove(id);
        order.removeAll(id);
        return HttpRoute{.status = 204};
    }
    if (request.method != "PUT")
        return messageAnswer(405, "Method not allowed");

    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const bool typesOk = body.is_object() && body.contains("title") && body["title"].is_string()
                         && body.contains("updatedAt") && body["updatedAt"].is_string()
                         && (isPoint ? body.contains("lng") && body["lng"].is_number() && body.contains("lat")
                                           && body["lat"].is_number()
                                     : body.contains("waypointIds") && body["waypointIds"].is_array());
    if (!typesOk)
        return messageAnswer(400, "Malformed body");

    std::string owner = userId.toStdString();
    if (records.contains(id) && records[id].contains("owner_user_id") && records[id]["owner_user_id"].is_string())
        owner = records[id]["owner_user_id"].get<std::string>();
    Json record{{"id", id.toStdString()}, {"owner_user_id", owner}, {"title", body["title"]}};
    if (isPoint) {
        record["lng"] = body["lng"];
        record["lat"] = body["lat"];
    } else {
        record["waypoint_ids"] = body["waypointIds"];
    }
    record["updated_at"] = body["updatedAt"];
    put(order, records, id, record);
    return jsonAnswer(200, record);
}
