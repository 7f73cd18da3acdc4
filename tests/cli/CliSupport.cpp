/*
 * Runs a program as a child process and turns what it prints into values a test can compare. Tarsk
 * hands its arguments to RunProgram; a JSON report then goes through ParseReport, which builds on
 * JsonLines, and PathsWith picks paths out of the result. Trouble on the way is recorded as a test
 * failure without leaving the test, so the caller still gets a value and goes on.
 */
#include "cli/CliSupport.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

QString Text(const TPath &path) {
    return QtPath(path);
}

Ran RunProgram(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
    // After a crash the exit code returned below means nothing, so the kind of exit is checked as
    // well.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << arguments.join(' ').toStdString();
    // Lines end as the system ends them (CR LF on Windows); a test reads lines.
    const auto text = [](const QByteArray &bytes) {
        return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    return {process.exitCode(), text(process.readAllStandardOutput()),
            text(process.readAllStandardError())};
}

QProcessEnvironment TarskEnvironment(const QString &lang) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they must go for `lang` to
    // have its effect.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
    return environment;
}

Ran Tarsk(const QStringList &arguments, const QProcessEnvironment &environment) {
    return RunProgram(QStringLiteral(TARSK_PROGRAM), arguments, environment);
}

// Every line of a JSON Lines report, each of which must be one object.
std::vector<QJsonObject> JsonLines(const QString &out) {
    std::vector<QJsonObject> objects;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        // A line that is no object still adds an empty one, so the others keep their positions.
        objects.push_back(document.object());
    }
    return objects;
}

JsonReport ParseReport(const QString &out) {
    JsonReport report;
    std::vector<QJsonObject> objects = JsonLines(out);
    if (objects.empty() || !objects.back().contains("summary")) {
        // FAIL would not compile here, as it returns without a value.
        ADD_FAILURE() << "no summary last in: " << out.toStdString();
        return report;
    }
    report.summary = objects.back()["summary"].toObject();
    // The summary comes off first, or the loop would file it among the visited files.
    objects.pop_back();
    for (QJsonObject &object : objects)
        (object.contains("link_set") ? report.linkSets : report.files).push_back(std::move(object));
    return report;
}

std::set<QString> PathsWith(const JsonReport &report, const QString &outcome) {
    std::set<QString> paths;
    for (const QJsonObject &file : report.files)
        if (file["outcome"].toString() == outcome)
            paths.insert(file["path"].toString());
    return paths;
}
