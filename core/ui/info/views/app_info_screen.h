#pragma once

#include "core/ui/info/views/faq_item.h"
#include "core/ui/info/views/support_card.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class AppLocalizations;
class WideSplitDetail;

// The information tab: the questions and answers, the support and legal card and the version.
// Below a window width of 800 one scrolling column of question cards; from 800 a list of the
// questions (and a last support and legal entry) beside the chosen one's answer. It knows nothing
// of the product: the questions and the e-mail action come from the caller. It is built again
// when the language changes and when the window crosses the wide width.
class AppInfoScreen : public QWidget {
    Q_OBJECT
public:
    using FaqBuilder = std::function<QList<FaqItem>(const AppLocalizations&)>;
    using EmailAction = std::function<QCoro::Task<>()>;

    AppInfoScreen(FaqBuilder faqBuilder, EmailAction onEmailTeam, SupportCard::Links links, QWidget* parent,
                  SupportCard::UrlOpener open = {});

    static constexpr QRgb kBackground = 0xFFF9F7EF;

    // The chosen entry of the wide layout: a question's position, or the number of questions for
    // the support and legal entry. Kept while the screen lives, also across layouts.
    int selectedIndex() const { return _selectedIndex; }
    bool isWide() const { return _wide; }
    // The stacked column's scroll area or the wide split view.
    QWidget* body() const { return _body; }
    // What a tap on the wide list's entry `index` does: that entry is chosen and shown.
    void choose(int index);

    // "version (build)" of the running program, the version alone when the build recorded no
    // number, nothing when it recorded no version.
    static std::optional<QString> versionText();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildStacked(const QList<FaqItem>& items);
    QWidget* buildWide(const QList<FaqItem>& items);
    QWidget* sectionLabel(const QString& text) const;
    QWidget* supportCard();
    QWidget* metaFooter() const;
    WideSplitDetail* detailFor(const QList<FaqItem>& items, int index);

    QList<FaqItem> _items;
    FaqBuilder _faqBuilder;
    EmailAction _onEmailTeam;
    SupportCard::Links _links;
    SupportCard::UrlOpener _open;
    int _selectedIndex = 0;
    bool _wide = false;
    QPointer<QWidget> _body;
    QWidget* _glass = nullptr;
    QWidget* _menu = nullptr;
};
