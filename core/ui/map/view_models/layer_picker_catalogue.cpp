#include "core/ui/map/view_models/layer_picker_catalogue.h"

#include "core/data/content/fish_table.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/message_lookup.h"

namespace {

const QString kProductivity = QStringLiteral("Productivity");
const QString kAggregation = QStringLiteral("Aggregation");

} // namespace

const QList<LayerPickerCatalogue::DataType>& LayerPickerCatalogue::allDataTypes()
{
    static const QList<DataType> kAll = {
        {QStringLiteral("Dive Visibility"), QStringLiteral("layerDiveVisibility"), true},
        {kProductivity, QStringLiteral("layerProductivity"), false},
        {QStringLiteral("Dissolved Oxygen"), QStringLiteral("layerDissolvedOxygen"), true},
        {QStringLiteral("Mixed Layer Depth"), QStringLiteral("layerMixedLayerDepth"), true},
        {QStringLiteral("SSS"), QStringLiteral("layerSeaSurfaceSalinity"), true},
        {QStringLiteral("Sea Surface Height"), QStringLiteral("layerSeaSurfaceHeight"), true},
        {QStringLiteral("True"), QStringLiteral("layerTrueColor"), false},
        {QStringLiteral("Currents"), QStringLiteral("layerCurrents"), true},
        {QStringLiteral("Chl"), QStringLiteral("layerChlorophyll"), true},
        {QStringLiteral("SST"), QStringLiteral("layerSST"), true},
    };
    return kAll;
}

QList<LayerPickerCatalogue::DataType> LayerPickerCatalogue::offeredDataTypes(const QSet<QString>& excluded)
{
    QList<DataType> offered;
    for (const DataType& type : allDataTypes())
        if (!excluded.contains(type.key))
            offered << type;
    return offered;
}

const LayerPickerCatalogue::DataType* LayerPickerCatalogue::dataType(const QString& key)
{
    for (const DataType& type : allDataTypes())
        if (type.key == key)
            return &type;
    return nullptr;
}

QString LayerPickerCatalogue::longName(const AppLocalizations& texts, const QString& dataType)
{
    const DataType* type = LayerPickerCatalogue::dataType(dataType);
    return type ? plainMessageText(texts, type->longNameKey) : dataType;
}

LayerPickerCatalogue::TriggerFace LayerPickerCatalogue::triggerFace(const AppLocalizations& texts,
                                                                    const std::optional<QString>& dataType,
                                                                    const std::optional<QString>& instrument)
{
    if (!dataType)
        return {std::nullopt, FaceIcon::layers};
    const QString& type = *dataType;
    if (type == kProductivity) {
        if (instrument == kAggregation)
            return {QStringLiteral("AGG"), FaceIcon::none};
        if (instrument)
            if (const std::optional<FishId> fish = fishIdFromName(*instrument))
                return {fishReadoutCode(*fish), FaceIcon::none};
        return {texts.layerProductivityShort(), FaceIcon::none};
    }
    if (type == QLatin1String("Currents"))
        return {std::nullopt, FaceIcon::northEast};
    if (type == QLatin1String("Dive Visibility"))
        return {std::nullopt, FaceIcon::brightness6};
    static const QList<std::pair<QString, QString (AppLocalizations::*)() const>> kShortNames = {
        {QStringLiteral("True"), &AppLocalizations::layerTrueColorShort},
        {QStringLiteral("Chl"), &AppLocalizations::layerChlorophyllShort},
        {QStringLiteral("SST"), &AppLocalizations::layerSSTShort},
        {QStringLiteral("Sea Surface Height"), &AppLocalizations::layerSeaSurfaceHeightShort},
        {QStringLiteral("Mixed Layer Depth"), &AppLocalizations::layerMixedLayerDepthShort},
        {QStringLiteral("SSS"), &AppLocalizations::layerSeaSurfaceSalinityShort},
        {QStringLiteral("Dissolved Oxygen"), &AppLocalizations::layerDissolvedOxygenShort},
    };
    for (const auto& [key, text] : kShortNames)
        if (key == type)
            return {(texts.*text)(), FaceIcon::none};
    return {QString(), FaceIcon::none};
}

QString LayerPickerCatalogue::instrumentLabel(const AppLocalizations& texts, const QString& dataType,
                                              const QString& instrument)
{
    if (instrument == QLatin1String("NASA/JPL Composite"))
        return texts.instrumentSstComposite();
    if (instrument == QLatin1String("ACRI-ST Composite"))
        return texts.instrumentChlComposite();
    if (instrument == QLatin1String("Smoothed"))
        return texts.instrumentSmoothed();
    if (instrument == kAggregation)
        return texts.instrumentAggregation();
    if (dataType == kProductivity)
        if (const std::optional<FishId> fish = fishIdFromName(instrument))
            return plainMessageText(texts, fishNameMessageKey(*fish));
    return instrument;
}

std::optional<LayerPickerCatalogue::SpectrumRail> LayerPickerCatalogue::spectrumRail(const AppLocalizations& texts,
                                                                                     const QString& dataType,
                                                                                     int rowCount)
{
    if ((dataType != QLatin1String("SST") && dataType != QLatin1String("Chl")) || rowCount < 3)
        return std::nullopt;
    return SpectrumRail{rowCount, texts.instrumentSpectrumRecent(), texts.instrumentSpectrumComplete()};
}
