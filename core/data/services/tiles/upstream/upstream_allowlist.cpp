#include "core/data/services/tiles/upstream/upstream_allowlist.h"

#include <algorithm>

UpstreamAllowlist::UpstreamAllowlist(const QStringList& baseUrls)
{
    for (const QString& base : baseUrls) {
        Origin origin;
        if (originOf(QUrl(base.trimmed(), QUrl::StrictMode), &origin)
            && std::find(_origins.begin(), _origins.end(), origin) == _origins.end())
            _origins.push_back(origin);
    }
}

bool UpstreamAllowlist::allows(const QUrl& url) const
{
    Origin origin;
    if (!originOf(url, &origin))
        return false;
    return std::find(_origins.begin(), _origins.end(), origin) != _origins.end();
}

bool UpstreamAllowlist::allows(const QString& url) const
{
    {
        QMutexLocker lock(&_remembered->mutex);
        const auto known = _remembered->answers.constFind(url);
        if (known != _remembered->answers.constEnd())
            return *known;
    }
    const bool allowed = allows(QUrl(url, QUrl::StrictMode));
    QMutexLocker lock(&_remembered->mutex);
    if (_remembered->answers.size() >= kRemembered)
        _remembered->answers.clear();
    _remembered->answers.insert(url, allowed);
    return allowed;
}

bool UpstreamAllowlist::originOf(const QUrl& url, Origin* origin)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else
        return false;
    // QUrl keeps the host lower-cased and already separates any user info from it, so
    // "http://allowed@other/" has the host "other".
    *origin = Origin{scheme, url.host(QUrl::FullyDecoded).toLower(), url.port(defaultPort)};
    return true;
}
