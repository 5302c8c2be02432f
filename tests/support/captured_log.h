#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <QtGlobal>

// Everything written to the Qt log while it lives, as "category message" lines; earlier lines of
// other captures are not seen. One capture at a time.
class CapturedLog {
public:
    CapturedLog()
    {
        QMutexLocker lock(&mutex());
        store().clear();
        _previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog() { qInstallMessageHandler(_previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return store();
    }
    // The lines of one category, without the category.
    QStringList lines(const QString& category) const
    {
        QStringList out;
        const QString prefix = category + u' ';
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                out.append(line.mid(prefix.size()));
        }
        return out;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&mutex());
        store().append(QString::fromLatin1(context.category ? context.category : "") + u' ' + message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& store()
    {
        static QStringList lines;
        return lines;
    }

    QtMessageHandler _previous = nullptr;
};
