#pragma once

#include "core/ui/marks/view_models/marks_settings_view_model.h"

#include <QWidget>

#include <memory>

class RebuildingBox;

// What the marked-points and the routes settings sections share: an optional section header
// with the number of marks, then a card with the export row and the delete-all row. It rebuilds
// when its view model notifies. The flows run in a MarksSettingsViewModel made over the view
// scope above the parent (without those services the section shows nothing).
class MarksSettingsSection : public QWidget {
    Q_OBJECT
public:
    MarksSettingsViewModel* model() const { return _model.get(); }

protected:
    MarksSettingsSection(MarksSettingsViewModel::Kind kind, bool showHeader, QWidget* parent);
    ~MarksSettingsSection() override;

private:
    QWidget* build(QWidget* parent);
    void exportAll();
    void deleteAll();

    bool _showHeader;
    std::unique_ptr<MarksSettingsViewModel> _model;
    RebuildingBox* _box = nullptr;
};
