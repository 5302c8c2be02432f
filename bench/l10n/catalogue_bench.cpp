// A change of language must show in the next frame: loading a catalogue and reading every one
// of its texts has to fit well inside one 60 Hz frame (16.7 ms). Prints the figures per built
// language and one summary line against that goal.
#include "bench/support/run_times.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/catalogue_languages.h"
#include "core/l10n/locale_resolution.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

void BM_ResolveAndLoad(benchmark::State& state)
{
    // Both lists are built outside the loop, so parsing the tags and listing the supported
    // languages are not timed.
    const QList<AppLocale> preferred = {AppLocale::parse(u"de-DE"), AppLocale::parse(u"pt-BR"),
                                        AppLocale::parse(u"zh-Hant-TW")};
    const QList<AppLocale> supported = supportedAppLocales();
    for (auto _ : state) {
        const AppLocale resolved = resolveAppLocale(preferred, supported);
        AppLocalizationsLookup lookup = lookupAppLocalizations(resolved);
        benchmark::DoNotOptimize(lookup.value().get());
    }
}
BENCHMARK(BM_ResolveAndLoad);

void BM_LoadAndReadEveryText(benchmark::State& state)
{
    // The benchmark's argument is an index into the built languages; the label puts the language
    // code beside the figures.
    const CatalogueLanguage& language = builtCatalogueLanguages()[size_t(state.range(0))];
    state.SetLabel(language.code.toString().toStdString());
    for (auto _ : state) {
        // A new catalogue per iteration, so its creation and its destruction at the end of the
        // loop body are both in the time.
        const auto catalogue = language.create();
        qsizetype characters = 0;
        // Each entry holds a pointer to a member function, called here on the catalogue. Summing
        // the lengths uses every result.
        for (const PlainMessage& message : plainMessages())
            characters += ((*catalogue).*message.text)().size();
        // Adds a text that takes arguments, one of them itself looked up in the catalogue.
        characters += catalogue
                          ->pointDistanceBearing(QStringLiteral("12.5"), QStringLiteral("nm"),
                                                 catalogue->compassDirection(QStringLiteral("ne")))
                          .size();
        benchmark::DoNotOptimize(characters);
    }
}
// DenseRange includes its upper end, hence the -1: three languages give 0, 1 and 2. The list is
// read during static initialisation, before main.
BENCHMARK(BM_LoadAndReadEveryText)->DenseRange(0, int(builtCatalogueLanguages().size()) - 1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const double loadMs = times.ms("BM_ResolveAndLoad");
    const double worstReadMs = times.maxMs("BM_LoadAndReadEveryText");
    // The slowest language is added to the resolve and load time. Both benchmarks create a
    // catalogue, so the sum errs on the slow side.
    const double worst = loadMs + worstReadMs;
    std::printf("l10n: resolve+load %.4f ms, load+read all %zu texts worst language %.4f ms, %zu languages built; "
                "goal < %.1f ms (one frame): %s\n",
                loadMs, plainMessages().size(), worstReadMs, builtCatalogueLanguages().size(), kFrameMs,
                worst < kFrameMs ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
