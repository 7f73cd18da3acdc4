#pragma once

#include "cli/Report.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

// The report as one page to open in a browser, from the disk and offline:
// the summary, the link sets cut and kept with their reasons, and for every
// page changed the end of the page with what goes marked in place; a filter
// box by host, path and reason. Everything it shows is data (HtmlPage.h):
// what a hostile page planted is shown as text, never run.
class THtmlReport {
public:
    struct TSettings {
        bool dryRun = false;
        std::vector<TPath> folders; // the command's: pages are named relative to theirs
    };
    explicit THtmlReport(TSettings settings) : settings_(std::move(settings)) {}

    // Keeps what the page shows of one file: a changed or refused one, or
    // one with candidates at its end.
    void Add(const TPath &file, const TFileOutcome &outcome);
    // The page's data, once the run is over.
    QJsonObject Data(const TTally &tally, const TLinkSets &sets, const TRunEnd &end) const;

    // Lines of the page (not counting blank ones) before the first stretch
    // cut that its end shows, and characters of them at most.
    static constexpr qsizetype kContextLines = 3;
    static constexpr qsizetype kContextCharacters = 2000;

private:
    QString Name(const TPath &file) const;

    TSettings settings_;
    QJsonArray pages_;
    QJsonArray refused_;
};

// The end of a page as the report shows it: [text, cut] pieces from
// kContextLines lines before the first stretch cut to the end.
QJsonArray PageEndPieces(const TShownChange &change);
