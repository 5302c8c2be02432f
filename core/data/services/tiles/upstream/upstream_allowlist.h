#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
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
    // The same for the URL's text. The answers for the texts asked last are remembered (the
    // same text always reads as the same URL), so a tile asked for again is not parsed again.
    bool allows(const QString& url) const;
    bool isEmpty() const { return _origins.empty(); }

private:
    using Origin = std::tuple<QString, QString, int>;
    static bool originOf(const QUrl& url, Origin* origin);

    // Answers by URL text; copies of a list share it. Cleared when it is full.
    struct Remembered {
        QMutex mutex;
        QHash<QString, bool> answers;
    };
    static constexpr qsizetype kRemembered = 4096;

    std::vector<Origin> _origins;
    std::shared_ptr<Remembered> _remembered = std::make_shared<Remembered>();
};
