#include "core/ui/map/page/map_page_channel.h"

#include "tests/support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

#include <gtest/gtest.h>

namespace {

// The page's side of the channel, speaking the Qt WebChannel protocol as its client script does.
class PageTransport : public QWebChannelAbstractTransport {
public:
    void sendMessage(const QJsonObject& message) override { replies.append(message); }
    void fromPage(const QJsonObject& message) { emit messageReceived(message, this); }

    QList<QJsonObject> replies;
};

} // namespace

TEST(MapPageChannel, PageMessagesArriveThroughQtWebChannelInOrder)
{
    QWebChannel channel;
    MapPageChannel bridge;
    channel.registerObject(QString::fromLatin1(MapPageChannel::kObjectName), &bridge);
    PageTransport page;
    channel.connectTo(&page);
    QStringList received;
    QObject::connect(&bridge, &MapPageChannel::messageReceived, [&](const QString& json) { received.append(json); });

    // Handshake: the object is offered under "kelvara" with a postMessage method.
    page.fromPage(QJsonObject{{QStringLiteral("type"), 3}, {QStringLiteral("id"), 0}});
    ASSERT_TRUE(waitUntil([&] { return !page.replies.isEmpty(); }));
    const QJsonObject offered =
        page.replies.first().value(QStringLiteral("data")).toObject().value(QStringLiteral("kelvara")).toObject();
    bool hasPostMessage = false;
    for (const QJsonValue& method : offered.value(QStringLiteral("methods")).toArray())
        hasPostMessage = hasPostMessage || method.toArray().at(0).toString() == QStringLiteral("postMessage");
    EXPECT_TRUE(hasPostMessage);

    // Two posts, invoked by name as the client script does for a method without a signature.
    const QStringList texts{QStringLiteral(R"({"type":"camera","lng":1.5})"), QStringLiteral(R"({"type":"idle"})")};
    int id = 1;
    for (const QString& text : texts) {
        page.fromPage(QJsonObject{{QStringLiteral("type"), 6},
                                  {QStringLiteral("object"), QStringLiteral("kelvara")},
                                  {QStringLiteral("method"), QStringLiteral("postMessage")},
                                  {QStringLiteral("args"), QJsonArray{text}},
                                  {QStringLiteral("id"), id++}});
    }
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, texts);
}
