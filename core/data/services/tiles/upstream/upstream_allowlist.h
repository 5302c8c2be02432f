#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <tuple>
#include <vector>

// The upstream origins (scheme, host, port) the tile proxy may fetch from. Only http and https
// count; a URL with any other scheme, or whose origin is not one of the configured bases, is
// refused before any request is made. Redirects are checked against the same list.
class UpstreamAllowlist {
public:
    UpstreamAllowlist() = default;
    // `baseUrls`: every upstream base of the deployment (DeploymentConfig::upstreamBaseUrls()).
    // Entries that are not absolute http(s) URLs are ignored.
    explicit UpstreamAllowlist(const QStringList& baseUrls);

    bool allows(const QUrl& url) const;
    bool allows(const QString& url) const { return allows(QUrl(url, QUrl::StrictMode)); }
    bool isEmpty() const { return _origins.empty(); }

private:
    using Origin = std::tuple<QString, QString, int>;
    static bool originOf(const QUrl& url, Origin* origin);

    std::vector<Origin> _origins;
};
