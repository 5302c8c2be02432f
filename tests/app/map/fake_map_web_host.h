#pragma once

#include "app/map/map_web_host.h"
#include "core/utils/one_event.h"

#include <QList>
#include <QWidget>

#include <deque>
#include <memory>

// A web host without a browser: records every page load and script, answers evaluations from
// a queue, fails scripts on request and can hold script completions until the test lets them
// go. The test injects channel messages with post().
class FakeMapWebHost final : public MapWebHost {
    Q_OBJECT
public:
    struct Load {
        QString html;
        QUrl baseUrl;
    };

    FakeMapWebHost() : _view(new QWidget()) {}
    ~FakeMapWebHost() override
    {
        if (_view && !_view->parent())
            delete _view;
    }

    QWidget* view() override { return _view; }

    QCoro::Task<bool> loadHtml(QString html, QUrl baseUrl) override
    {
        loads.append({html, baseUrl});
        co_return true;
    }

    QCoro::Task<Outcome<>> runScript(QString script) override
    {
        scripts.append(script);
        const bool fail = failScripts > 0;
        if (fail)
            --failScripts;
        if (_hold) {
            std::shared_ptr<OneEvent> hold = _hold;
            co_await hold->wait();
        }
        if (fail)
            co_return Failure{QStringLiteral("web view gone")};
        co_return Outcome<>::success();
    }

    QCoro::Task<Outcome<QVariant>> evaluate(QString script) override
    {
        evaluations.append(script);
        if (results.empty())
            co_return Failure{QStringLiteral("no answer scripted")};
        Outcome<QVariant> answer = results.front();
        results.pop_front();
        co_return answer;
    }

    QString lastConsoleError() const override { return consoleError; }

    void post(const QString& text) { emit messagePosted(text); }
    // Script completions wait until release().
    void hold() { _hold = std::make_shared<OneEvent>(); }
    void release()
    {
        if (_hold)
            _hold->fire();
        _hold.reset();
    }

    QList<Load> loads;
    QStringList scripts;
    QStringList evaluations;
    std::deque<Outcome<QVariant>> results;
    int failScripts = 0;
    QString consoleError;

private:
    QWidget* _view;
    std::shared_ptr<OneEvent> _hold;
};
