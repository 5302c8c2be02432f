#pragma once

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/utils/confirm_question.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class ShareSink;

// The shared team the user's marks belong to, as the delete-all flows word it.
struct SharedPlan {
    // The user owns the active team (its role is "owner").
    bool isOwner = false;
    QString ownerEmail;
};

// Behind the marked-points and the routes settings sections (one object per section, for one
// kind of mark): the count, exporting every mark of the kind as one GPX document through the
// share sink, and deleting them all after a confirmation. In a shared team only the owner may
// delete everything: anyone else gets a notice naming the owner and nothing is deleted.
//
// After a delete-all the section shows "Done" for 3 s (justDeleted()); an export or delete
// started while one of this section runs does nothing. The section owns this object: a flow
// that finishes after the section has gone changes nothing.
class MarksSettingsViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Kind { points, routes };

    struct Services {
        AnnotationViewModel& annotations;
        RouteViewModel& routes;
        ShareSink& share;
        TimerSource& timers;
        // The texts of the dialogs, read when a dialog is about to show (nullptr: English).
        std::function<const AppLocalizations*()> texts;
    };

    static constexpr std::chrono::milliseconds kDoneFor{3'000};
    static inline const QString kGpxMimeType = QStringLiteral("application/gpx+xml");
    // The file names the exports offer.
    static inline const QString kPointsFileName = QStringLiteral("kelvara-points.gpx");
    static inline const QString kRoutesFileName = QStringLiteral("kelvara-routes.gpx");

    // The services must outlive this object.
    MarksSettingsViewModel(Kind kind, Services services, QObject* parent = nullptr);
    // Over the marked-point and route view models, share sink and timer source of the view scope
    // above `context`; none when one of them is not there.
    static std::unique_ptr<MarksSettingsViewModel> fromScope(Kind kind, const QObject* context,
                                                             std::function<const AppLocalizations*()> texts);
    ~MarksSettingsViewModel() override;

    Kind kind() const { return _kind; }
    // Marked points, or routes.
    int count() const;
    bool justDeleted() const { return _justDeleted; }
    bool busy() const { return _busy; }

    // Every marked point as waypoints, or every route of two or more resolvable points.
    QCoro::Task<> exportAll();
    // `plan`: the shared team, when the user is signed in to one (see sharedPlanAccount).
    QCoro::Task<> confirmDeleteAll(std::optional<SharedPlan> plan, AskConfirmation ask);

    // One document: per route in table order, its resolvable points' waypoints, then its route
    // block; routes with fewer than two resolvable points are left out.
    static QString routesGpx(const AnnotationTable& points, const RouteTable& routes);
    static QString waypointsGpx(const AnnotationTable& points);
    // The owner-only notice when `plan` is a team the user does not own; else the confirmation
    // (shared wording when `plan` is given).
    static ConfirmQuestion deleteQuestion(Kind kind, const AppLocalizations& texts,
                                          const std::optional<SharedPlan>& plan);
    static bool deleteAllowed(const std::optional<SharedPlan>& plan) { return !plan || plan->isOwner; }

signals:
    // After every change of the count, justDeleted() or busy().
    void changed();

private:
    const AppLocalizations& texts() const;
    QString documentText() const;
    QCoro::Task<> deleteEverything();
    void setBusy(bool busy);

    Kind _kind;
    Services _services;
    bool _justDeleted = false;
    bool _busy = false;
    TimerSource::TimerId _doneTimer = 0;
};
