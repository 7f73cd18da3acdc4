#include "settings/Wording.h"

#include "settings/SystemTexts.h"
#include "text/LegacyConverter.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// `source` in the user's language, or as written.
QString Say(TWording wording, const char *context, const char *source) {
    return wording == TWording::English ? QString::fromUtf8(source)
                                        : QCoreApplication::translate(context, source);
}

QString SystemText(int errorNumber, TWording wording) {
    return wording == TWording::English ? EnglishSystemErrorText(errorNumber)
                                        : SystemErrorText(errorNumber);
}

QString HexBytes(const QByteArray &bytes) {
    QStringList parts;
    for (const char b : bytes)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}

// The sentences of a file's errors, closed with what went wrong.
QString OpenSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Cannot open file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

QString ReadSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Stream read error on file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

QString CreateSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Paths", QT_TRANSLATE_NOOP("Paths", "Cannot create file \"%1\". %2"))
        .arg(DisplayPath(e.path), why);
}

QString KeepSentence(const TError &e, const QString &why, TWording w) {
    return Say(w, "Keeping",
               QT_TRANSLATE_NOOP("Keeping",
                                 "Cannot keep the old content of \"%1\" in the undo journal "
                                 "\"%2\". %3; the run stopped before changing the file"))
        .arg(DisplayPath(e.path), DisplayPath(e.otherPath), why);
}

// The system's text where the system failed, else the sentence of the cause.
QString SystemTextOrCause(const TError &e, TWording w) {
    if (e.errorNumber != 0 || !e.cause)
        return SystemText(e.errorNumber, w);
    return Sentence(*e.cause, w);
}

} // namespace

QString Sentence(const TError &e, TWording w) {
    switch (e.kind) {
    case TErrorKind::CannotOpen:
        return OpenSentence(e, SystemText(e.errorNumber, w), w);
    case TErrorKind::NotRegularFile:
        return OpenSentence(
            e, Say(w, "ConfinedTree", QT_TRANSLATE_NOOP("ConfinedTree", "Not a regular file")), w);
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
    case TErrorKind::ForeignLink:
        return Say(w, "Beneath",
                   QT_TRANSLATE_NOOP("Beneath",
                                     "The link \"%1\" on the way to \"%2\" belongs to %3 and leads "
                                     "to a folder of another owner; it is not followed, name the "
                                     "real folder instead"))
            .arg(DisplayPath(e.path), DisplayPath(e.otherPath),
                 !e.name.isEmpty()
                     ? e.name
                     : Say(w, "Beneath", QT_TRANSLATE_NOOP("Beneath", "user %1")).arg(e.number));
    case TErrorKind::CannotKeep:
        return KeepSentence(e, SystemText(e.errorNumber, w), w);
    case TErrorKind::KeptChangedAfterRead:
        return KeepSentence(
            e, Say(w, "Keeping", QT_TRANSLATE_NOOP("Keeping", "It changed after it was read")), w);
    case TErrorKind::KeepRecordUnrepaired:
        return KeepSentence(e,
                            Say(w, "Writer",
                                QT_TRANSLATE_NOOP("Writer", "Its record file could not be "
                                                            "repaired after an earlier failure")),
                            w);
    case TErrorKind::NotACharacter:
        return Say(w, "TextFile",
                   QT_TRANSLATE_NOOP("TextFile",
                                     "Cannot convert file \"%1\": the bytes %2 at byte offset %3 "
                                     "are no character of %4; the file was left unchanged"))
            .arg(DisplayPath(e.path), HexBytes(e.bytes), QString::number(e.number),
                 EncodingName(e.encoding.value_or(Encoding::Utf8), w));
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
    case TErrorKind::LooksLikeSignature:
        return Say(w, "TextFile",
                   QT_TRANSLATE_NOOP("TextFile",
                                     "Cannot convert file \"%1\": in %2 its text would begin with "
                                     "the bytes %3, which read back as a signature; the file was "
                                     "left unchanged"))
            .arg(DisplayPath(e.path), EncodingName(e.encoding.value_or(Encoding::Utf8), w),
                 HexBytes(e.bytes));
    case TErrorKind::UnreadableRecord:
        return Say(w, "Records",
                   QT_TRANSLATE_NOOP("Records",
                                     "The undo journal's record \"%1\" cannot be read: %2"))
            .arg(DisplayPath(e.path), SystemTextOrCause(e, w));
    case TErrorKind::CannotRecordEnd:
        return Say(w, "Writer",
                   QT_TRANSLATE_NOOP("Writer",
                                     "Cannot record the end of the run in the undo journal "
                                     "\"%1\". %2; what it kept is whole, and it can be undone as "
                                     "a run that did not end"))
            .arg(DisplayPath(e.path), SystemTextOrCause(e, w));
    case TErrorKind::Worded:
        break;
    }
    return e.sentence;
}

QString Sentence(const EPlatformError &error, TWording wording) {
    return Sentence(error.Error(), wording);
}

QString StepSentence(const TUndoStep &step, TWording wording) {
    if (step.outcome == TUndoOutcome::Failed && step.message.isEmpty())
        return Sentence(step.error, wording);
    return step.message;
}

QString EncodingName(Encoding encoding, TWording wording) {
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Encoding::Legacy:
        break;
    }
    return Say(wording, "CodePage", QT_TRANSLATE_NOOP("CodePage", "code page %1"))
        .arg(TLegacyConverter::kCodePage);
}
