#include "core/data/services/team/team_api_client.h"

#include "core/data/net/http_client.h"
#include "core/data/services/account/auth_service.h"
#include "core/utils/async/await_started.h"
#include "core/utils/bounded_json.h"
#include "core/utils/log_categories.h"

#include <QFuture>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

#include <qcoro/qcorofuture.h>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kAnswerTimeout = 30s;
// The largest answer read: a team's lists of thousands of shared points with their details are a
// few megabytes; a body past this is refused unread.
constexpr qint64 kMaxAnswerBytes = 32LL * 1024 * 1024;

QString qtext(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A member's "text form": a text as it is, anything else as its JSON.
QString textForm(const Json& value)
{
    return value.is_string() ? qtext(value) : QString::fromStdString(value.dump());
}

// Reads records member by member; the first fault names the record and the member.
class RecordReader {
public:
    RecordReader(const Json& object, QString what) : _object(object), _what(std::move(what)) {}

    const QString& fault() const { return _fault; }

    QString requiredText(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end() || !member->is_string()) {
            fail(key, "is not a text");
            return {};
        }
        return qtext(*member);
    }

    // A text, or the empty text when absent or null.
    QString optionalText(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end() || member->is_null())
            return {};
        if (!member->is_string()) {
            fail(key, "is not a text");
            return {};
        }
        return qtext(*member);
    }

    std::optional<QString> nullableText(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end() || member->is_null())
            return std::nullopt;
        if (!member->is_string()) {
            fail(key, "is not a text");
            return std::nullopt;
        }
        return qtext(*member);
    }

    double number(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end() || !member->is_number()) {
            fail(key, "is not a number");
            return 0;
        }
        return member->get<double>();
    }

    bool flag(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end() || member->is_null())
            return false;
        if (!member->is_boolean()) {
            fail(key, "is not true or false");
            return false;
        }
        return member->get<bool>();
    }

    // The member's text form parsed as ISO 8601; `fallback` when absent or not a date.
    UtcTime time(const char* key, UtcTime fallback)
    {
        const auto member = _object.find(key);
        if (member == _object.end())
            return fallback;
        return UtcTime::parseIso(textForm(*member)).value_or(fallback);
    }

    // An array, each element by its text form; or a non-empty text holding such an array. Any
    // other value is no ids; a text that is not JSON at all is a fault.
    QStringList idList(const char* key)
    {
        const auto member = _object.find(key);
        if (member == _object.end())
            return {};
        Json array = *member;
        if (member->is_string()) {
            const std::string text = member->get<std::string>();
            if (text.empty())
                return {};
            array = BoundedJson::parse(text);
            if (array.is_discarded()) {
                fail(key, "holds text that is not JSON");
                return {};
            }
        }
        QStringList ids;
        if (array.is_array()) {
            for (const Json& element : array)
                ids.append(textForm(element));
        }
        return ids;
    }

private:
    void fail(const char* key, const char* problem)
    {
        if (_fault.isEmpty())
            _fault = QStringLiteral("%1: \"%2\" %3").arg(_what, QLatin1String(key), QLatin1String(problem));
    }

    const Json& _object;
    QString _what;
    QString _fault;
};

// The objects of `object[key]`: an absent or null member is none; anything but an array of
// objects is a fault.
Outcome<std::vector<const Json*>> objectsOf(const Json& object, const char* key)
{
    std::vector<const Json*> objects;
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return objects;
    if (!member->is_array())
        return Failure{QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key))};
    for (const Json& element : *member) {
        if (!element.is_object())
            return Failure{QStringLiteral("an element of \"%1\" is not an object").arg(QLatin1String(key))};
        objects.push_back(&element);
    }
    return objects;
}

Outcome<SharedArtifacts> readArtifacts(const Json& object, UtcTime now)
{
    SharedArtifacts artifacts;
    const auto listed = [&object](const char* key) {
        const auto member = object.find(key);
        return member != object.end() && member->is_array();
    };
    artifacts.annotationsListed = listed("annotations");
    artifacts.routesListed = listed("routes");
    const auto points = objectsOf(object, "annotations");
    if (!points)
        return Failure{points.error()};
    for (const Json* record : *points) {
        RecordReader read(*record, QStringLiteral("shared point %1").arg(artifacts.annotations.size()));
        SharedAnnotationRemote point{
            .id = read.requiredText("id"),
            .ownerUserId = read.requiredText("owner_user_id"),
            .title = read.optionalText("title"),
            .lng = read.number("lng"),
            .lat = read.number("lat"),
            .updatedAt = read.time("updated_at", now),
        };
        if (!read.fault().isEmpty())
            return Failure{read.fault()};
        artifacts.annotations.append(std::move(point));
    }
    const auto routes = objectsOf(object, "routes");
    if (!routes)
        return Failure{routes.error()};
    for (const Json* record : *routes) {
        RecordReader read(*record, QStringLiteral("shared route %1").arg(artifacts.routes.size()));
        SharedRouteRemote route{
            .id = read.requiredText("id"),
            .ownerUserId = read.requiredText("owner_user_id"),
            .waypointIds = read.idList("waypoint_ids"),
            .updatedAt = read.time("updated_at", now),
        };
        read.optionalText("title"); // checked, not kept
        if (!read.fault().isEmpty())
            return Failure{read.fault()};
        artifacts.routes.append(std::move(route));
    }
    return artifacts;
}

Outcome<QList<Membership>> readMemberships(const Json& object)
{
    QList<Membership> memberships;
    const auto records = objectsOf(object, "memberships");
    if (!records)
        return Failure{records.error()};
    for (const Json* record : *records) {
        RecordReader read(*record, QStringLiteral("membership %1").arg(memberships.size()));
        Membership membership{
            .orgId = read.requiredText("org_id"),
            .plan = read.optionalText("plan"),
            .role = read.optionalText("role"),
            .active = read.flag("active"),
            .ownerEmail = read.nullableText("owner_email"),
        };
        if (!read.fault().isEmpty())
            return Failure{read.fault()};
        memberships.append(std::move(membership));
    }
    return memberships;
}

// The body as UTF-8, decoded by the charset the answer declares (UTF-8 when it declares none
// or one this system does not know).
// An answer this large (a team's whole list of shared items) is parsed on a worker thread, so
// that the window keeps answering while it is read; smaller ones are parsed at once.
constexpr qsizetype kParseOnWorkerBytes = 256 * 1024;

// A discarded value when the text is not JSON or nests too deep.
Json parseObject(const QByteArray& text)
{
    return BoundedJson::parse(std::string_view(text.constData(), std::size_t(text.size())));
}

QCoro::Task<Json> parseAnswer(QByteArray text)
{
    if (text.size() < kParseOnWorkerBytes)
        co_return parseObject(text);
    QFuture<Json> parsing = QtConcurrent::run([text] { return parseObject(text); });
    co_return co_await parsing;
}

QByteArray utf8Body(const HttpResponse& response)
{
    static const QRegularExpression kCharset(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kCharset.match(QString::fromLatin1(response.header("Content-Type")));
    if (!match.hasMatch())
        return response.body;
    const QString charset = match.captured(1);
    if (charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return response.body;
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return response.body;
    const QString text = decoder.decode(response.body);
    return text.toUtf8();
}

// Both ids may go into a path (an empty cloud id is not checked: calls without one pass none).
Outcome<> checkIds(const QString& orgId, const std::optional<QString>& cloudId = std::nullopt)
{
    const std::pair<QString, const QString*> ids[] = {{QStringLiteral("org id"), &orgId},
                                                      {QStringLiteral("cloud id"), cloudId ? &*cloudId : nullptr}};
    for (const auto& [what, id] : ids) {
        if (id && !TeamApiClient::isValidId(*id)) {
            return Failure{
                QStringLiteral("%1 \"%2\" may not go into a request path: 1 to 128 letters, digits and \"-\" only")
                    .arg(what, id->left(40))};
        }
    }
    return {};
}

QList<QPair<QByteArray, QByteArray>> deviceHeader(const QString& deviceId)
{
    return {{QByteArrayLiteral("X-Device-Id"), deviceId.toUtf8()}};
}

// The write bodies, members in this order.
Json annotationBody(const QString& title, UtcTime updatedAt, GeoPoint at)
{
    return Json{
        {"title", title.toStdString()},
        {"lng", at.lon},
        {"lat", at.lat},
        {"updatedAt", updatedAt.toIsoString().toStdString()},
    };
}

Json routeBody(const QString& title, UtcTime updatedAt, const QStringList& waypointCloudIds)
{
    Json waypoints = Json::array();
    for (const QString& id : waypointCloudIds)
        waypoints.push_back(id.toStdString());
    return Json{
        {"title", title.toStdString()},
        {"waypointIds", std::move(waypoints)},
        {"updatedAt", updatedAt.toIsoString().toStdString()},
    };
}

} // namespace

TeamApiClient::TeamApiClient(QString baseUrl, AuthService& auth, const Clock& clock, TimerSource& timers)
    : _baseUrl(baseUrl.trimmed()), _auth(&auth), _clock(&clock), _timers(&timers)
{
    while (_baseUrl.endsWith(QLatin1Char('/')))
        _baseUrl.chop(1);
}

bool TeamApiClient::isConfigured() const
{
    return !_baseUrl.isEmpty();
}

bool TeamApiClient::isValidId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QCoro::Task<TeamApiOutcome<SharedArtifacts>> TeamApiClient::fetchShared(QString orgId, QString deviceId) const
{
    if (const Outcome<> ids = checkIds(orgId); !ids)
        co_return Failure{ids.error()};
    const Clock* clock = _clock;
    QString path = QStringLiteral("/orgs/%1/shared").arg(orgId);
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("GET"), std::move(path), std::nullopt,
                                                     deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<SharedArtifacts>();
    Outcome<SharedArtifacts> artifacts = readArtifacts(*answer, UtcTime::fromMicros(clock->nowMicros()));
    if (!artifacts)
        co_return Failure{QStringLiteral("the team backend's shared items are malformed: ") + artifacts.error()};
    co_return std::move(artifacts).value();
}

QCoro::Task<TeamApiOutcome<>> TeamApiClient::upsertSharedAnnotation(QString cloudId, QString deviceId, QString orgId,
                                                                    QString title, UtcTime updatedAt, GeoPoint at) const
{
    if (const Outcome<> ids = checkIds(orgId, cloudId); !ids)
        co_return Failure{ids.error()};
    QString path = QStringLiteral("/orgs/%1/shared/annotations/%2").arg(orgId, cloudId);
    Json body = annotationBody(title, updatedAt, at);
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("PUT"), std::move(path), std::move(body),
                                                     deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<void>();
    co_return TeamApiOutcome<>::success();
}

QCoro::Task<TeamApiOutcome<>> TeamApiClient::upsertSharedRoute(QString deviceId, QString orgId, QString cloudId,
                                                               QString title, UtcTime updatedAt,
                                                               QStringList waypointCloudIds) const
{
    if (const Outcome<> ids = checkIds(orgId, cloudId); !ids)
        co_return Failure{ids.error()};
    QString path = QStringLiteral("/orgs/%1/shared/routes/%2").arg(orgId, cloudId);
    Json body = routeBody(title, updatedAt, waypointCloudIds);
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("PUT"), std::move(path), std::move(body),
                                                     deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<void>();
    co_return TeamApiOutcome<>::success();
}

QCoro::Task<TeamApiOutcome<>> TeamApiClient::deleteSharedAnnotation(QString cloudId, QString deviceId,
                                                                    QString orgId) const
{
    if (const Outcome<> ids = checkIds(orgId, cloudId); !ids)
        co_return Failure{ids.error()};
    QString path = QStringLiteral("/orgs/%1/shared/annotations/%2").arg(orgId, cloudId);
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("DELETE"), std::move(path), std::nullopt,
                                                     deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<void>();
    co_return TeamApiOutcome<>::success();
}

QCoro::Task<TeamApiOutcome<>> TeamApiClient::deleteSharedRoute(QString deviceId, QString orgId, QString cloudId) const
{
    if (const Outcome<> ids = checkIds(orgId, cloudId); !ids)
        co_return Failure{ids.error()};
    QString path = QStringLiteral("/orgs/%1/shared/routes/%2").arg(orgId, cloudId);
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("DELETE"), std::move(path), std::nullopt,
                                                     deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<void>();
    co_return TeamApiOutcome<>::success();
}

QCoro::Task<TeamApiOutcome<QList<Membership>>> TeamApiClient::fetchMemberships(QString deviceId) const
{
    QCoro::Task<TeamApiOutcome<Json>> sending = send(QByteArrayLiteral("GET"), QStringLiteral("/me/memberships"),
                                                     std::nullopt, deviceHeader(deviceId));
    const TeamApiOutcome<Json> answer = co_await Async::awaitStarted(sending);
    if (!answer)
        co_return answer.forward<QList<Membership>>();
    Outcome<QList<Membership>> memberships = readMemberships(*answer);
    if (!memberships)
        co_return Failure{QStringLiteral("the team backend's memberships are malformed: ") + memberships.error()};
    co_return std::move(memberships).value();
}

QCoro::Task<TeamApiOutcome<TeamApiClient::Json>> TeamApiClient::send(QByteArray method, QString path,
                                                                     std::optional<Json> body,
                                                                     Headers extraHeaders) const
{
    // Copied before the first suspension: the client need not outlive the call.
    const QString url = _baseUrl + path;
    TimerSource* timers = _timers;
    const std::optional<QString> token = co_await _auth->validIdToken();
    if (!token)
        co_return TeamApiException{401, QStringLiteral("Not signed in")};

    HttpRequest request{.method = method, .url = QUrl(url)};
    request.setHeader("Authorization", token->toUtf8());
    if (body) {
        request.setHeader("Content-Type", "application/json; charset=utf-8");
        request.body = QByteArray::fromStdString(body->dump());
    }
    for (const auto& [name, value] : extraHeaders)
        request.setHeader(name, value);

    QCoro::Task<Outcome<HttpResponse>> sending = HttpClient(*timers).send(
        std::move(request), {
                                .timeout = kAnswerTimeout,
                                .timeoutText = QStringLiteral("no answer from the team backend within 30 s"),
                                .maxBodyBytes = kMaxAnswerBytes,
                            });
    const Outcome<HttpResponse> answer = co_await Async::awaitStarted(sending);
    if (!answer) {
        qCDebug(lcTeam).noquote() << method << path << "failed:" << answer.error();
        co_return Failure{answer.error()};
    }
    if (!answer->complete())
        co_return Failure{answer->bodyError};

    Json object = Json::object();
    const QByteArray text = utf8Body(*answer);
    if (!text.isEmpty()) {
        QCoro::Task<Json> parsing = parseAnswer(text);
        object = co_await Async::awaitStarted(parsing);
        if (!object.is_object()) {
            co_return Failure{QStringLiteral("the team backend's answer to %1 %2 (status %3) is not a JSON object")
                                  .arg(QString::fromLatin1(method), path)
                                  .arg(answer->status)};
        }
    }
    if (answer->isSuccess())
        co_return object;
    const auto message = object.find("message");
    const QString messageText = message != object.end() && message->is_string() ? qtext(*message)
                                                                                : QStringLiteral("Request failed");
    qCDebug(lcTeam).noquote() << method << path << "answered" << answer->status;
    co_return TeamApiException{answer->status, messageText};
}
