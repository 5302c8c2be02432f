#pragma once

#include "core/data/models/membership.h"
#include "tests/support/loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

// An in-process team backend on 127.0.0.1 with a store of shared points and routes per
// organisation:
//
//   GET    /orgs/<org>/shared                      {"annotations":[...],"routes":[...]}
//   PUT    /orgs/<org>/shared/annotations/<id>     {"title","lng","lat","updatedAt"}  -> 200 the record
//   PUT    /orgs/<org>/shared/routes/<id>          {"title","waypointIds","updatedAt"} -> 200 the record
//   DELETE /orgs/<org>/shared/annotations|routes/<id>  -> 204, or 404 {"message":"Not found"}
//   GET    /me/memberships                         {"memberships":[{"org_id","plan","role","active","owner_email"}]}
//
// Records are stored in the backend's snake_case form ("id", "owner_user_id", "title", "lng",
// "lat", "waypoint_ids", "updated_at"). The caller is the "sub" claim of the bare identity
// token in "Authorization" (no token or no claim: 401 {"message":"Unauthorized"}); a caller
// who is not a member of the organisation gets 403. A new record's owner is its writer; a
// replaced record keeps its owner.
//
// Tests seed the store with any record (a malformed one too), script the next answers to a
// method and path prefix (a status, an empty body, a hang past the client's time-out), inject
// faults by rule (before or after the store applied a write), listen to every write, and read
// the request log. Reusable by every test that needs the backend.
class FakeTeamBackend {
public:
    using Json = nlohmann::ordered_json;

    // A fault given to one request in place of the store's answer.
    struct InjectedFault {
        HttpRoute answer;           // a status, a broken-off body, a hang ...
        bool afterApplying = false; // the store applies the request first (the answer is lost)
    };
    // Asked for every request the scripted answers leave alone, on the server's thread.
    using FaultPolicy = std::function<std::optional<InjectedFault>(const RecordedRequest&)>;
    // Told of every write that changed the store, on the server's thread: the organisation and
    // the writer's "X-Device-Id".
    using WriteListener = std::function<void(const QString& orgId, const QString& deviceId)>;

    FakeTeamBackend();

    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const { return _server.baseUrl(); }
    LoopbackHttpServer& server() { return _server; }

    // The teams of `userId` (the token's "sub").
    void setMemberships(const QString& userId, const QList<Membership>& memberships);

    // Stored records of an organisation, in the order they were first written.
    QList<Json> annotations(const QString& orgId) const;
    QList<Json> routes(const QString& orgId) const;
    std::optional<Json> annotation(const QString& orgId, const QString& id) const;
    std::optional<Json> route(const QString& orgId, const QString& id) const;
    // Stores a record as it is (under its "id" when that is a text, else under a key of its own),
    // whatever its members: the test's way to serve old or malformed records.
    void putAnnotationRecord(const QString& orgId, const Json& record);
    void putRouteRecord(const QString& orgId, const Json& record);

    // Takes a record out of the store, as another client's delete would.
    void removeAnnotationRecord(const QString& orgId, const QString& id);
    void removeRouteRecord(const QString& orgId, const QString& id);

    // The next `count` requests whose method is `method` and whose path starts with
    // `pathPrefix` get `answer` instead of the store's (and do not touch the store).
    void failNext(const QByteArray& method, const QByteArray& pathPrefix, const HttpRoute& answer, int count = 1);
    // Every later request goes through `policy` (none: no faults).
    void setFaultPolicy(FaultPolicy policy);
    void setWriteListener(WriteListener listener);
    // Answers that were hangs so far (from scripts and the fault policy).
    int hangCount() const;

    QList<RecordedRequest> requests() const { return _server.requests(); }
    int requestCount() const { return _server.requestCount(); }

private:
    struct Store {
        QList<QString> annotationOrder;
        QHash<QString, Json> annotations;
        QList<QString> routeOrder;
        QHash<QString, Json> routes;
    };
    struct Scripted {
        QByteArray method;
        QByteArray pathPrefix;
        HttpRoute answer;
    };

    HttpRoute handle(const RecordedRequest& request);
    HttpRoute serve(const RecordedRequest& request);
    HttpRoute handleOrg(const RecordedRequest& request, const QString& userId, const QStringList& parts);

    mutable QMutex _mutex;
    QHash<QString, QList<Membership>> _memberships;
    QHash<QString, Store> _stores;
    QList<Scripted> _scripted;
    FaultPolicy _faults;
    WriteListener _writes;
    int _hangs = 0;
    int _serial = 0;
    LoopbackHttpServer _server;
};
