#pragma once

#include "jobs/Run.h"

#include <QJsonObject>
#include <QTextStream>

#include <functional>
#include <map>
#include <optional>

// How many visited files ended each way, over every folder of a command.
struct TTally {
    qint64 visited = 0;
    qint64 changed = 0;
    qint64 unchanged = 0;
    qint64 notText = 0;
    qint64 refused = 0;
    qint64 byReference = 0; // decided by the clean copy of the site

    void Count(const TFileOutcome &outcome);
};

// The candidates of the evidence cut, gathered by link set over every page:
// a report shows each set once, with how many pages carry it.
class TLinkSets {
public:
    struct TSet {
        TCandidateOutcome first; // as found on the first page that had it
        QStringList reasons;     // every reason given on any page, in order met
        qint64 pages = 0;
        std::vector<TPath> examples; // the first few pages
    };
    static constexpr int kExamples = 3;

    void Add(const TPath &file, const TCutOutcome &cut);
    // Cut ones or kept ones, the set on the most pages first.
    std::vector<const TSet *> Sets(bool planted) const;

private:
    std::map<std::pair<bool, QString>, TSet> sets_; // by planted, link key
};

// How a command's run ended, for its summary.
struct TRunEnd {
    qint64 elapsedMs = 0;
    std::optional<TPath> stoppedAt; // the refused file that ended the run
    bool stopRequested = false;     // the user stopped it (StopRequest.h)
    QStringList runs;               // the runs of the journal that changed files, oldest first
};

// Puts `path` under `key` in a JSON object so that no two names read the
// same: the name itself when it is text; otherwise the name as a person
// reads it (DisplayPath), and its bytes in base64 under `key`_bytes.
void PutJsonPath(QJsonObject &object, const QString &key, const TPath &path);

// `file` as a person reads it, relative to the first of `folders` that holds
// it (a command's folders); whole when none does.
QString NameInFolders(const TPath &file, const std::vector<TPath> &folders);

// Columns a character takes on a terminal: two from the first wide (East
// Asian) block up, which at worst makes a line shorter than it could be,
// never wrap.
int CharacterColumns(QChar c);
int TextColumns(QStringView text);

// Text as a person reads it in one line of a report on a terminal: control
// and format characters (which a terminal would act on, or which would hide
// or reorder what is around them) shown as \xNN or \uNNNN.
QString Printable(QStringView text);
// The same, shortened to at most `limit` characters, or columns as
// TextColumns counts them (for a line that must fit a terminal), and an
// ellipsis.
enum class TExcerptMeasure { Characters, Columns };
QString PrintableExcerpt(QStringView text, qsizetype limit = 60,
                         TExcerptMeasure measure = TExcerptMeasure::Characters);

// A report of a command's run, printed while the jobs report each file. The
// printer owns the format; the jobs only say what became of every file.
class TReportPrinter : public TRunSink {
public:
    struct TSettings {
        bool dryRun = false; // the files were decided, not written
        bool quiet = false;  // only refusals and the summary
        // The columns of the terminal the report goes to, which the text
        // report keeps its lines within; 0 for no terminal: lines stay whole.
        int width = 0;
        // The folders of the command: the text report names the pages of a
        // link set relative to the one that holds them.
        std::vector<TPath> folders;
    };

    TReportPrinter(QTextStream &out, TSettings settings) : out_(out), settings_(settings) {}

    void Done(const TPath &file, const TFileOutcome &outcome) final;
    // A folder passed over counts as refused: the run did not do all it was
    // asked to.
    void PassedOver(const TPath &folder, const TError &error) final;
    // Prints the summary of the whole command.
    virtual void Summary(const TRunEnd &end) = 0;

    const TTally &Tally() const { return tally_; }
    const TLinkSets &LinkSets() const { return linkSets_; }
    // The pages the clean copy decided that add to it, in visiting order:
    // what of the additions was cut, and the owner's edits kept.
    struct TAddedToCopy {
        TPath page;
        bool cut = false;
        QStringList kept;
    };
    const std::vector<TAddedToCopy> &AddedToCopy() const { return addedToCopy_; }
    // So many of them are kept for the text report; --json tells every one.
    static constexpr std::size_t kAddedToCopyListed = 200;
    // The last file that was refused, if any.
    const std::optional<TPath> &LastRefused() const { return lastRefused_; }
    // How many pages the clean copy decided that add to it.
    qint64 AddedToCopyCount() const { return addedToCopyCount_; }

    // Called before every line the printer writes, so that a progress line on
    // the same terminal can be taken away first.
    void SetBeforeLine(std::function<void()> beforeLine) { beforeLine_ = std::move(beforeLine); }

protected:
    virtual void File(const TPath &file, const TFileOutcome &outcome) = 0;
    virtual void Folder(const TPath &folder, const TError &error) = 0;
    void Line(const QString &line);
    const TSettings &Settings() const { return settings_; }

private:
    QTextStream &out_;
    TSettings settings_;
    TTally tally_;
    TLinkSets linkSets_;
    // What the printers share of a cut's page: its link sets, and what the
    // clean copy decided of it.
    void Cut(const TPath &file, const TFileOutcome &outcome, const TCutOutcome &cut);

    std::vector<TAddedToCopy> addedToCopy_;
    qint64 addedToCopyCount_ = 0;
    std::optional<TPath> lastRefused_;
    std::function<void()> beforeLine_;
};

// For people: one line per changed file (the text removed, in one line, or
// the encodings from and to) and per refused file (its message), then the
// link sets the evidence cut found, those cut first, each with its hosts,
// text, reasons, where the site links a kept one's host, and its first pages
// one a line; then a summary. Given a width, every line keeps within it.
class TTextReport : public TReportPrinter {
public:
    using TReportPrinter::TReportPrinter;
    void Summary(const TRunEnd &end) override;

    void Leftover(const TPath &file, bool removed) override;
    void FewerAtOnce(long limit, int files, int usual) override;

protected:
    void File(const TPath &file, const TFileOutcome &outcome) override;
    void Folder(const TPath &folder, const TError &error) override;

    // Writes `line`, broken at spaces into lines within the width, each after
    // the first indented two more than it.
    void Wrapped(const QString &line);
    // How excerpts are measured: by columns on a terminal.
    TExcerptMeasure Measure() const;

private:
    void CutLine(const QString &path, const TFileOutcome &outcome, const QString &removed);
    void ConversionLine(const QString &path, const TConversionOutcome &conversion);
    void LinkSetLines(bool planted);
    // The pages the clean copy decided, and those of them that add to it.
    void CopyLines();
    // `file` as a person reads it, relative to the folder of the command that
    // holds it.
    QString InFolder(const TPath &file) const;
    // What a run the user stopped did, and how to undo it.
    QString StoppedLine(const TRunEnd &end) const;
};

// For people, after a site's conversion: the files listed by what became of
// them, at the end instead of one by one as they come, the largest group
// first; then what the text report prints after its files.
class TGroupedTextReport : public TTextReport {
public:
    using TTextReport::TTextReport;
    void Summary(const TRunEnd &end) override;

protected:
    void File(const TPath &file, const TFileOutcome &outcome) override;

private:
    // The lines of one group, in the order files came.
    struct TGroup {
        QString title;
        QStringList lines;
        qint64 count = 0;
        qsizetype firstSeen = 0;
    };
    void AddToGroup(const QString &title, const QString &line);
    void Conversion(const TPath &file, const TFileOutcome &outcome,
                    const TConversionOutcome &conversion);
    // The places of a file that name the old encoding and were left so.
    void Mentions(const QString &path, const TConversionOutcome &conversion);
    void GroupLines();
    std::map<QString, TGroup> groups_;
    // So many lines of a group are listed; --json lists every file.
    static constexpr qsizetype kListedPerGroup = 200;
};

// For scripts, in JSON Lines: one object per visited file (path, outcome and
// what changed or why it was refused, and the candidates cut and kept), one
// per link set, then one object holding the summary.
class TJsonReport : public TReportPrinter {
public:
    using TReportPrinter::TReportPrinter;
    void Summary(const TRunEnd &end) override;
    void Leftover(const TPath &file, bool removed) override;
    void FewerAtOnce(long limit, int files, int usual) override;

protected:
    void File(const TPath &file, const TFileOutcome &outcome) override;
    void Folder(const TPath &folder, const TError &error) override;
};
