/*
 * Turns the errors, undo outcomes, journal damage and conversion notes that other layers hand up
 * as data into finished sentences, in English or in the user's language. Each switch picks a
 * template by kind, Say gives it in the wanted wording, and the fields of the data fill its
 * markers. Templates shared by several kinds sit in small helpers that take the reason as ready
 * text. Sentence and SystemTextOrCause call each other, so an error can carry the sentence of its
 * cause inside its own. The wording is handed down through these calls, so that system texts, user
 * names and encoding names follow the same choice as the sentence around them.
 */
#include "settings/Wording.h"

#include "settings/SystemTexts.h"
#include "text/LegacyConverter.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// `source` in the user's language, or as written.
QString Say(TWording wording, const char *context, const char *source) {
    // The English branch never asks the translators, so it stays English after a translation is
    // installed. The other looks `source` up under `context` and gets the source back where no
    // translation is found. QT_TRANSLATE_NOOP in the callers leaves the text as it is and only
    // marks it for the translation tools; its context must equal the one passed here, or the
    // lookup misses the translation.
    return wording == TWording::English ? QString::fromUtf8(source)
                                        : QCoreApplication::translate(context, source);
}

// The system's text closes a sentence of ours, so it has to follow the same wording: an English
// sentence takes the English text whatever the language of the process's messages.
QString SystemText(int errorNumber, TWording wording) {
    return wording == TWording::English ? EnglishSystemErrorText(errorNumber)
                                        : SystemErrorText(errorNumber);
}

// Two upper-case hex digits for each byte, parted by spaces: the bytes 0xC3 and 0x0A give "C3 0A".
// No bytes give an empty text.
QString HexBytes(const QByteArray &bytes) {
    QStringList parts;
    // Where char is signed, 0xC3 would be the number -61; the cast to uchar keeps it 195, which
    // prints as C3.
    for (const char b : bytes)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}

// The sentences of a file's errors, closed with what went wrong.
QString OpenSentence(const TError &e, const QString &why, TWording w) {
    // Path and reason go in with one call of arg, which fills both markers in a single pass. With
    // two calls, a "%2" inside a file's name would be taken for the marker of the reason.
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Cannot open file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

// The reason comes in as text because not every failed read has a system error number: MadeShorter
// passes a sentence of its own.
QString ReadSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Stream read error on file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

// Shared by CannotCreate, TookItsPlace and Changed, which differ only in the reason. The reasons
// of the last two also say what became of the file, since the template does not.
QString CreateSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Cannot create file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

// Here path is the user's file and otherPath the journal; swapped, the sentence would name the
// journal as the file whose content was to be kept.
QString KeepSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Keeping",
               QT_TRANSLATE_NOOP("Keeping",
                                 "Cannot keep the old content of \"%1\" in the undo journal "
                                 "\"%2\". %3; the run stopped before changing the file"))
        .arg(DisplayPath(e.path), DisplayPath(e.otherPath), why);
}

// Here path is the journal's own record, not a file of the user's. The reason follows a colon, so
// it may be a short phrase such as "it is damaged" or a whole sentence of a cause.
QString RecordSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Records",
               QT_TRANSLATE_NOOP("Records", "The undo journal's record \"%1\" cannot be read: %2"))
        .arg(DisplayPath(e.path), why);
}

// A user by name, by number where the system knows no name (-1: not even
// that).
QString UserText(const QString &name, qint64 number, TWording w) {
    // A known name wins over the number. Without a name, 1000 gives "user 1000", and a negative
    // number gives "an unknown user".
    if (!name.isEmpty())
        return name;
    if (number < 0)
        return Say(w, "StateFolder", QT_TRANSLATE_NOOP("StateFolder", "an unknown user"));
    return Say(w, "Beneath", QT_TRANSLATE_NOOP("Beneath", "user %1")).arg(number);
}

// Why the cut of a page was refused; empty for an error of another kind.
QString CutWhy(const TError &e, TWording w) {
    // The stretch cut that fails, in a sentence of the check's.
    const auto stretch = [&](const char *source) {
        // Each call of arg fills the lowest marker left, so number must go in first: 120 and then
        // 164 give "Cutting 120-164 would leave ...". The context is fixed here, so a source
        // passed in must be marked under "PlantedLinks" too.
        return Say(w, "PlantedLinks", source).arg(e.number).arg(e.otherNumber);
    };
    switch (e.kind) {
    case TErrorKind::CutNoPlaceToStart:
        return Say(
            w, "PlantedCut",
            QT_TRANSLATE_NOOP("PlantedCut", "its end holds no place where reading can start"));
    // This refusal concerns the whole new text rather than one stretch, so it names no offsets.
    case TErrorKind::CutNotTheRanges:
        return Say(
            w, "PlantedLinks",
            QT_TRANSLATE_NOOP("PlantedLinks",
                              "The new text is not the old one less exactly the cut ranges."));
    case TErrorKind::CutUnbalancesPhpTags:
        return stretch(QT_TRANSLATE_NOOP(
            "PlantedLinks", "Cutting %1-%2 would leave the page's PHP tags unbalanced."));
    case TErrorKind::CutUnbalancesDoubleQuotes:
        return stretch(QT_TRANSLATE_NOOP(
            "PlantedLinks", "Cutting %1-%2 would leave the page's double quotes unbalanced."));
    case TErrorKind::CutUnbalancesSingleQuotes:
        return stretch(QT_TRANSLATE_NOOP(
            "PlantedLinks", "Cutting %1-%2 would leave the page's single quotes unbalanced."));
    case TErrorKind::CutUnbalancesParentheses:
        return stretch(QT_TRANSLATE_NOOP(
            "PlantedLinks", "Cutting %1-%2 would leave the page's parentheses unbalanced."));
    case TErrorKind::CutUnbalancesAngleBrackets:
        return stretch(QT_TRANSLATE_NOOP(
            "PlantedLinks", "Cutting %1-%2 would leave the page's angle brackets unbalanced."));
    case TErrorKind::CutEmptiesAnElement:
        return stretch(
            QT_TRANSLATE_NOOP("PlantedLinks", "Cutting %1-%2 would leave an emptied element."));
    // For this kind and the next, name holds the hosts still found, already joined into one text
    // by whoever built the error.
    case TErrorKind::CutLeavesTheLinks:
        return Say(w, "PlantedLinks",
                   QT_TRANSLATE_NOOP("PlantedLinks",
                                     "After the cut the page still holds the links cut (%1)."))
            .arg(e.name);
    case TErrorKind::CutLeavesTheHosts:
        return Say(w, "PlantedLinks",
                   QT_TRANSLATE_NOOP("PlantedLinks",
                                     "After the cut the page still links the hosts cut (%1)."))
            .arg(e.name);
    // A new kind of refused cut needs a case above as well as one in Sentence. Without it,
    // Sentence would say that the links were not cut and give no reason, and CheckSentence would
    // return the empty text that otherwise stands for a cut without fault.
    default:
        return {};
    }
}

// The system's text where the system failed, else the sentence of the cause.
QString SystemTextOrCause(const TError &e, TWording w) {
    // A system error number wins even when there is a cause as well. With neither, the system's
    // text for number 0 is used, so the cause is never read when it is not there.
    if (e.errorNumber != 0 || !e.cause)
        return SystemText(e.errorNumber, w);
    // Words the cause as a full sentence, through all its own causes. An UnreadableRecord with
    // number 0 and a CannotRead cause thus reads "... cannot be read: Stream read error on file
    // ...", closed with the system's text for the cause's number.
    return Sentence(*e.cause, w);
}

} // namespace

// The kind decides what the other fields of the error mean: number is a byte offset for
// NotACharacter, a line for NoCode, a user for ForeignLink and a count of bytes for CutTooLong.
// Whoever raises an error must fill the fields its case reads here; one left out shows up as a gap
// or a wrong value in the sentence. The switch has no default, so a kind without a case ends up at
// e.sentence.
QString Sentence(const TError &e, TWording w) {
    switch (e.kind) {
    case TErrorKind::CannotOpen:
        return OpenSentence(e, SystemText(e.errorNumber, w), w);
    case TErrorKind::NotRegularFile:
        return OpenSentence(
            e, Say(w, "ConfinedTree", QT_TRANSLATE_NOOP("ConfinedTree", "Not a regular file")), w);
    // The link's target is in name as ready text, not in otherPath, so it is shown just as it was
    // recorded.
    case TErrorKind::DanglingLink:
        return Say(w, "Errors",
                   QT_TRANSLATE_NOOP("Errors", "\"%1\" is a link to %2, which does not exist"))
            .arg(DisplayPath(e.path), e.name);
    case TErrorKind::CannotRead:
        return ReadSentence(e, SystemText(e.errorNumber, w), w);
    case TErrorKind::MadeShorter:
        return ReadSentence(
            e,
            Say(w, "OpenedFile",
                QT_TRANSLATE_NOOP("OpenedFile", "The file was made shorter while it was read")),
            w);
    case TErrorKind::CannotCreate:
        return CreateSentence(e, SystemText(e.errorNumber, w), w);
    case TErrorKind::TookItsPlace:
        return CreateSentence(
            e,
            Say(w, "SafeReplacement",
                QT_TRANSLATE_NOOP("SafeReplacement", "Another file took its place while it was "
                                                     "rewritten; nothing was changed")),
            w);
    case TErrorKind::Changed:
        return CreateSentence(
            e,
            Say(w, "SafeReplacement",
                QT_TRANSLATE_NOOP("SafeReplacement",
                                  "It was written by another program while it was rewritten; it "
                                  "keeps what that program wrote")),
            w);
    case TErrorKind::CannotWrite:
        return Say(w, "Paths",
                   QT_TRANSLATE_NOOP("Paths", "Stream write error on file \"%1\". %2; the file "
                                              "was left unchanged"))
            .arg(DisplayPath(e.path), SystemText(e.errorNumber, w));
    case TErrorKind::CannotList:
        return Say(w, "Paths",
                   QT_TRANSLATE_NOOP("Paths", "Cannot list folder \"%1\". %2; it was passed over"))
            .arg(DisplayPath(e.path), SystemText(e.errorNumber, w));
    // path is the link itself and otherPath the place that was to be reached through it; name and
    // number tell the link's owner.
    case TErrorKind::ForeignLink:
        return Say(w, "Beneath",
                   QT_TRANSLATE_NOOP("Beneath",
                                     "The link \"%1\" on the way to \"%2\" belongs to %3 and leads "
                                     "to a folder of another owner; it is not followed, name the "
                                     "real folder instead"))
            .arg(DisplayPath(e.path), DisplayPath(e.otherPath), UserText(e.name, e.number, w));
    case TErrorKind::CannotKeep:
        return KeepSentence(e, SystemText(e.errorNumber, w), w);
    // No system call failed for this kind and the next, so the reason is worded here and
    // errorNumber is not looked at.
    case TErrorKind::KeptChangedAfterRead:
        return KeepSentence(
            e, Say(w, "Keeping", QT_TRANSLATE_NOOP("Keeping", "It changed after it was read")), w);
    case TErrorKind::KeepRecordUnrepaired:
        return KeepSentence(e,
                            Say(w, "Writer",
                                QT_TRANSLATE_NOOP("Writer", "Its record file could not be "
                                                            "repaired after an earlier failure")),
                            w);
    // The offset is made into text first so that all four markers are filled by one call of arg.
    // An error that carries no encoding is worded as UTF-8.
    case TErrorKind::NotACharacter:
        return Say(w, "TextFile",
                   QT_TRANSLATE_NOOP("TextFile",
                                     "Cannot convert file \"%1\": the bytes %2 at byte offset %3 "
                                     "are no character of %4; the file was left unchanged"))
            .arg(DisplayPath(e.path), HexBytes(e.bytes), QString::number(e.number),
                 EncodingName(e.encoding.value_or(Encoding::Utf8), w));
    // The code point is padded to at least four hex digits and never cut: 0xE9 gives U+00E9,
    // 0x1F600 gives U+1F600.
    case TErrorKind::NoCode:
        return Say(w, "TextFile",
                   QT_TRANSLATE_NOOP("TextFile",
                                     "Cannot convert file \"%1\": the character U+%2 at line %3, "
                                     "column %4 has no code in %5; the file was left unchanged"))
            .arg(DisplayPath(e.path),
                 QString::number(uint(e.character), 16).toUpper().rightJustified(4, u'0'))
            .arg(e.number)
            .arg(e.column)
            .arg(EncodingName(e.encoding.value_or(Encoding::Utf8), w));
    // bytes holds the start of the converted text here, while for NotACharacter it holds bytes
    // found in the file.
    case TErrorKind::LooksLikeSignature:
        return Say(w, "TextFile",
                   QT_TRANSLATE_NOOP("TextFile",
                                     "Cannot convert file \"%1\": in %2 its text would begin with "
                                     "the bytes %3, which read back as a signature; the file was "
                                     "left unchanged"))
            .arg(DisplayPath(e.path), EncodingName(e.encoding.value_or(Encoding::Utf8), w),
                 HexBytes(e.bytes));
    // A record can be unreadable because the system refused it or because of an error found
    // further down, so either may give the reason.
    case TErrorKind::UnreadableRecord:
        return RecordSentence(e, SystemTextOrCause(e, w), w);
    case TErrorKind::CannotRecordEnd:
        return Say(w, "Writer",
                   QT_TRANSLATE_NOOP("Writer",
                                     "Cannot record the end of the run in the undo journal "
                                     "\"%1\". %2; what it kept is whole, and it can be undone as "
                                     "a run that did not end"))
            .arg(DisplayPath(e.path), SystemTextOrCause(e, w));
    // Missing and damaged records have fixed reasons: errorNumber and cause are not read for these
    // two kinds.
    case TErrorKind::RecordMissing:
        return RecordSentence(e, Say(w, "Records", QT_TRANSLATE_NOOP("Records", "it is missing")),
                              w);
    case TErrorKind::RecordDamaged:
        return RecordSentence(e, Say(w, "Records", QT_TRANSLATE_NOOP("Records", "it is damaged")),
                              w);
    case TErrorKind::JournalCannotCreate:
        return Say(w, "StateFolder",
                   QT_TRANSLATE_NOOP("StateFolder", "Cannot create the undo journal \"%1\". %2"))
            .arg(DisplayPath(e.path), SystemText(e.errorNumber, w));
    case TErrorKind::JournalUnreadable:
        return Say(w, "Records",
                   QT_TRANSLATE_NOOP("Records", "Cannot read the undo journal \"%1\": %2"))
            .arg(DisplayPath(e.path), SystemText(e.errorNumber, w));
    // name and number tell who owns the folder, otherName and otherNumber who should. path is the
    // journal as a whole and otherPath the folder on its way that was found wrong, which may be
    // another one.
    case TErrorKind::JournalOfAnotherOwner:
        return Say(w, "StateFolder",
                   QT_TRANSLATE_NOOP("StateFolder",
                                     "The undo journal \"%1\" is not used: the folder \"%2\" "
                                     "belongs to %3, not to %4; nothing was changed"))
            .arg(DisplayPath(e.path), DisplayPath(e.otherPath), UserText(e.name, e.number, w),
                 UserText(e.otherName, e.otherNumber, w));
    case TErrorKind::JournalWritableByOthers:
        return Say(w, "StateFolder",
                   QT_TRANSLATE_NOOP("StateFolder",
                                     "The undo journal \"%1\" is not used: others than its "
                                     "owner may write the folder \"%2\"; nothing was changed"))
            .arg(DisplayPath(e.path), DisplayPath(e.otherPath));
    case TErrorKind::JournalFolderIsLink:
        return Say(w, "StateFolder",
                   QT_TRANSLATE_NOOP("StateFolder",
                                     "The undo journal \"%1\" is not used: the folder \"%2\" "
                                     "is a link or a junction, which the journal does not "
                                     "follow; nothing was changed"))
            .arg(DisplayPath(e.path), DisplayPath(e.otherPath));
    // The run comes first in this sentence and the journal second, so name is passed before path.
    case TErrorKind::NoRun:
        return Say(w, "Records",
                   QT_TRANSLATE_NOOP("Records",
                                     "There is no run \"%1\" in the undo journal \"%2\""))
            .arg(e.name, DisplayPath(e.path));
    case TErrorKind::RunInUse:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo", "The run %1 is still going on or being undone; it "
                                             "can be undone once that has ended"))
            .arg(e.name);
    case TErrorKind::RunWithoutFolder:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo", "The run %1 did not record which folder it worked "
                                             "in; it cannot be undone safely"))
            .arg(e.name);
    // path is the folder and name the run. They go in together, so a "%2" in the folder's name
    // stays as it is.
    case TErrorKind::RunFolderReplaced:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo", "The folder \"%1\" is no longer the folder the run "
                                             "%2 worked in; nothing was put back"))
            .arg(DisplayPath(e.path), e.name);
    // number is the limit that was passed, not the length found. This kind has a sentence of its
    // own and stays out of the group below, because CutWhy has no text for it.
    case TErrorKind::CutTooLong:
        return Say(w, "LinkCut",
                   QT_TRANSLATE_NOOP("LinkCut",
                                     "The link in \"%1\" was not cut: from its \"<a\" to the end "
                                     "of the last line are more than %2 bytes, more than a planted "
                                     "link takes; the file was left unchanged"))
            .arg(DisplayPath(e.path), QString::number(e.number));
    // These ten kinds are the ones CutWhy has a reason for, and the two lists must stay the same.
    // The sentence here adds the file and what became of it; the reason alone is what
    // CheckSentence shows.
    case TErrorKind::CutNoPlaceToStart:
    case TErrorKind::CutNotTheRanges:
    case TErrorKind::CutUnbalancesPhpTags:
    case TErrorKind::CutUnbalancesDoubleQuotes:
    case TErrorKind::CutUnbalancesSingleQuotes:
    case TErrorKind::CutUnbalancesParentheses:
    case TErrorKind::CutUnbalancesAngleBrackets:
    case TErrorKind::CutEmptiesAnElement:
    case TErrorKind::CutLeavesTheLinks:
    case TErrorKind::CutLeavesTheHosts:
        return Say(w, "PlantedCut",
                   QT_TRANSLATE_NOOP("PlantedCut", "The links planted in \"%1\" were not cut: %2; "
                                                   "the file was left unchanged"))
            .arg(DisplayPath(e.path), CutWhy(e, w));
    // name is the variable and otherName the value it was given, as LimitFromEnvironment fills
    // them in.
    case TErrorKind::BadByteCount:
        return Say(w, "JournalEnvironment",
                   QT_TRANSLATE_NOOP("JournalEnvironment",
                                     "%1 must be a number of bytes, or of K, M, G or T bytes when "
                                     "followed by that letter, not \"%2\""))
            .arg(e.name, e.otherName);
    case TErrorKind::BadRunCount:
        return Say(w, "JournalEnvironment",
                   QT_TRANSLATE_NOOP("JournalEnvironment",
                                     "%1 must be a whole number of runs, at least 1, not \"%2\""))
            .arg(e.name, e.otherName);
    // The error brings its sentence ready-made, so it comes out as it was written, whichever
    // wording is asked for.
    case TErrorKind::Worded:
        break;
    }
    return e.sentence;
}

// Words a caught exception by the error it holds, so that it reads the same as that error handed
// up as a value.
QString Sentence(const EPlatformError &error, TWording wording) {
    return Sentence(error.Error(), wording);
}

// Words what undoing did, or on a dry run would do, with one file. Most outcomes only choose a
// template with one marker for the path, which is filled in once after the switch.
QString StepSentence(const TUndoStep &step, bool dryRun, TWording w) {
    QString said;
    switch (step.outcome) {
    // Only this outcome depends on dryRun: the others report a file that is not written either
    // way.
    case TUndoOutcome::Restored:
        said = dryRun ? Say(w, "Undo", QT_TRANSLATE_NOOP("Undo", "Would put back \"%1\""))
                      : Say(w, "Undo", QT_TRANSLATE_NOOP("Undo", "Put back \"%1\""));
        break;
    case TUndoOutcome::AlreadyAsBefore:
        // Not seen but by scripts, in the objects of --json.
        said = QStringLiteral("\"%1\" already holds its old content");
        break;
    case TUndoOutcome::ChangedSince:
        said = Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo", "\"%1\" was changed after the run; left alone"));
        break;
    case TUndoOutcome::Missing:
        said = Say(w, "Undo", QT_TRANSLATE_NOOP("Undo", "\"%1\" is gone; left alone"));
        break;
    case TUndoOutcome::Outside:
        said = Say(
            w, "Undo",
            QT_TRANSLATE_NOOP("Undo", "\"%1\" does not lie inside the folder of the run; refused"));
        break;
    case TUndoOutcome::KeptDamaged:
        said = Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo", "The journal's copy of the old content of \"%1\" "
                                             "is missing or damaged; left alone"));
        break;
    // Returns at once, because the error's sentence is already complete. Passing it on to arg
    // below would put the path in place of any "%1" that a file's name brought into it.
    case TUndoOutcome::Failed:
        return Sentence(step.error, w);
    }
    return said.arg(DisplayPath(step.path));
}

// Each kind of damage reads only the counts its sentence shows: RecordsLost reads files and sound,
// LinesNoRecords reads damaged, and the other two only name the run.
QString DamageSentence(const TJournalDamage &damage, TWording w) {
    using Kind = TJournalDamage::Kind;
    switch (damage.kind) {
    case Kind::None:
        break;
    case Kind::EndUnreadable:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo",
                                     "The journal of the run %1 is damaged: the record of its end "
                                     "cannot be read, so how many files it changed is not known; "
                                     "only the files of the records that can be read were undone"))
            .arg(damage.run);
    // files is how many the run changed and sound how many of their records can be read: 12 and 9
    // give "changed 12 files and the records of 9 of them can be read", which leaves 3 files
    // alone.
    case Kind::RecordsLost:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo",
                                     "The journal of the run %1 is damaged: the run changed %2 "
                                     "files and the records of %3 of them can be read; the others "
                                     "were left alone"))
            .arg(damage.run)
            .arg(damage.files)
            .arg(damage.sound);
    case Kind::LinesNoRecords:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo",
                                     "The journal of the run %1 is damaged: %2 of its lines are no "
                                     "record; only the files of the records that can be read were "
                                     "undone"))
            .arg(damage.run)
            .arg(damage.damaged);
    // The records can be read but are not what the run wrote, so there is no number to give; the
    // sentence tells instead on what condition a file was undone.
    case Kind::Altered:
        return Say(w, "Undo",
                   QT_TRANSLATE_NOOP("Undo",
                                     "The journal of the run %1 is damaged: its records are not as "
                                     "the run wrote them; their files were undone only where each "
                                     "still holds what its record says the run wrote"))
            .arg(damage.run);
    }
    // Kind::None ends here, so an undamaged journal gives an empty text and not a sentence that
    // all is well.
    return {};
}

// Gives only the reason a cut was refused, without the file's name, by building the same error
// that CutWhy words for Sentence. A check without a fault gives an empty text.
QString CheckSentence(const TCheck &check, TWording wording) {
    if (check.fault == TCutFault::None)
        return {};
    // number and otherNumber become the stretch shown as "%1-%2", and the joined hosts fill the
    // place of name; CutWhy reads just the ones its sentence needs. Designated initializers must
    // keep the order in which TError declares its fields.
    return CutWhy(TError{.kind = CutRefusalKind(check.fault),
                         .name = check.hosts.join(u", "),
                         .number = check.start,
                         .otherNumber = check.end},
                  wording);
}

// The two notes are independent, so the result can hold neither, one or both; with neither it is
// empty. They are fragments without a capital or a full stop, made to be joined by "; ".
QString NoteSentence(const TConversionOutcome &conversion, TWording w) {
    QStringList said;
    if (conversion.phpWithoutSignature)
        said.append(Say(w, "Conversion",
                        QT_TRANSLATE_NOOP("Conversion", "written without a signature: PHP would "
                                                        "print it before any header")));
    // The number is switch and value in one: 0 means that the declarations were looked at, and a
    // value above 0 is the size in MiB that the note names.
    if (conversion.declarationsPassedOverMiB > 0)
        said.append(Say(w, "Conversion",
                        QT_TRANSLATE_NOOP("Conversion", "charset declarations not looked at: the "
                                                        "file is over %1 MiB"))
                        .arg(conversion.declarationsPassedOverMiB));
    return said.join(QStringLiteral("; "));
}

// The UTF names are the same in every language and skip the translators; only the words "code
// page" are translated.
QString EncodingName(Encoding encoding, TWording wording) {
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    // Leaves the switch for the sentence below, which takes its number from the converter, so the
    // name shown follows the code page the converter is built for.
    case Encoding::Legacy:
        break;
    }
    return Say(wording, "CodePage", QT_TRANSLATE_NOOP("CodePage", "code page %1"))
        .arg(TLegacyConverter::kCodePage);
}
