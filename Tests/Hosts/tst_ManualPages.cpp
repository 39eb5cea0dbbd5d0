// SPDX-License-Identifier: BSD-3-Clause
// The manual pages against the programs of the build: every option that
// --help lists has an entry on the page and the page has no other, and
// each page renders without a warning.

#include <ProgramRun.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QRegularExpression& optionName()
{
    static const QRegularExpression re(QStringLiteral("(?:^|[\\s\",|\\[])(--?[A-Za-z?][A-Za-z0-9-]*)"));
    return re;
}

QStringList namesIn(const QString& text)
{
    QStringList names;
    for (QRegularExpressionMatchIterator i = optionName().globalMatch(text); i.hasNext();)
        names << i.next().captured(1);
    return names;
}

// The options of QCommandLineParser's help: each line that starts with two
// spaces and a dash names one, up to its description (two spaces or more
// further on, or the next line).
QSet<QString> helpOptions(const QString& help)
{
    QSet<QString> names;
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("  -")))
            continue;
        const QString column = line.mid(2).split(QRegularExpression(QStringLiteral("\\s{2,}"))).first();
        for (const QString& name : namesIn(column))
            names.insert(name);
    }
    return names;
}

// The options of a man(7) page: the first line of each .TP entry, and any
// .TQ line after it, in the OPTIONS section with its subsections.
QSet<QString> pageOptions(const QString& page)
{
    QSet<QString> names;
    bool inOptions = false;
    bool tagLine = false;
    for (QString line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inOptions = line.mid(4).trimmed().remove(QLatin1Char('"')) == QLatin1String("OPTIONS");
            continue;
        }
        if (!inOptions)
            continue;
        if (line == QLatin1String(".TP") || line == QLatin1String(".TQ")) {
            tagLine = true;
            continue;
        }
        if (!tagLine)
            continue;
        tagLine = false;
        line.replace(QLatin1String("\\-"), QLatin1String("-"));
        line.remove(QRegularExpression(QStringLiteral("\\\\f[A-Z]")));
        for (const QString& name : namesIn(line))
            names.insert(name);
    }
    return names;
}

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList sorted(QSet<QString> names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

}

class tst_ManualPages : public QObject
{
    Q_OBJECT

private slots:
    // The readers above on what trips them: wrapped descriptions that hold
    // options, values, Qt's long help column, entries outside OPTIONS.
    void readers_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("short and long with a value")
            << "Options:\n  -o, --output <PATH>  The output; see\n                       --format.\n"
            << ".SH OPTIONS\n.TP\n.BR \\-o \", \" \\-\\-output \" \\fIpath\\fR\"\nThe output; see\n.B \\-\\-format\n"
            << QStringList{ "--output", "-o" };
        QTest::newRow("a long option alone, help on the next line")
            << "Options:\n  --a-very-long-option-name <NAME=VALUE>\n      Help.\n  --x  X.\n"
            << ".SH DESCRIPTION\n.TP\n.B \\-\\-elsewhere\n.SH OPTIONS\n.SS Group\n.TP\n.BI \\-\\-a\\-very\\-long\\-"
               "option\\-name \" name\" = value\nHelp.\n.TP\n.B \\-\\-x\n.TQ\n.B \\-\\-x\nX.\n.SH FILES\n.TP\n"
               ".B \\-\\-after\n"
            << QStringList{ "--a-very-long-option-name", "--x" };
        QTest::newRow("a value of its own after a bar") << "  --white <W>  W or max.\n"
                                                        << ".SH OPTIONS\n.TP\n.BR \\-\\-white \" \\fIw\\fR|max\"\nW.\n"
                                                        << QStringList{ "--white" };
    }
    void readers()
    {
        QFETCH(QString, help);
        QFETCH(QString, page);
        QFETCH(QStringList, names);
        QCOMPARE(sorted(helpOptions(help)), names);
        QCOMPARE(sorted(pageOptions(page)), names);
    }

    void optionsMatchTheHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page");
        QTest::newRow("gm-tonemap") << GM_TONEMAP_EXE << GM_SOURCE_DIR "/docs/man/gm-tonemap.1";
        QTest::newRow("gm-view") << GM_VIEW_EXE << GM_SOURCE_DIR "/docs/man/gm-view.1";
    }
    void optionsMatchTheHelp()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        const GMTest::ProgramRun help = GMTest::runProgram(program, { "--help" });
        QVERIFY2(help.code == 0, qPrintable(help.err));
        const QSet<QString> inHelp = helpOptions(help.out);
        QVERIFY2(inHelp.contains("--help"), qPrintable(help.out));
        const QSet<QString> onPage = pageOptions(fileText(page));
        QStringList unlisted = sorted(inHelp - onPage);
        QVERIFY2(unlisted.isEmpty(), qPrintable("in --help, not on " + page + ": " + unlisted.join(' ')));
        const QStringList extra = sorted(onPage - inHelp);
        QVERIFY2(extra.isEmpty(), qPrintable("on " + page + ", not in --help: " + extra.join(' ')));
    }

    // The title line names the version that the program says it is.
    void versionMatchesTheProgram_data() { optionsMatchTheHelp_data(); }
    void versionMatchesTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        const GMTest::ProgramRun version = GMTest::runProgram(program, { "--version" });
        QVERIFY2(version.code == 0, qPrintable(version.err));
        const QString number = version.out.trimmed().section(QLatin1Char(' '), -1);
        QVERIFY2(!number.isEmpty(), qPrintable(version.out));
        const QRegularExpressionMatch title =
            QRegularExpression(QStringLiteral("^\\.TH .*\"Glowmantle ([^\"]*)\""), QRegularExpression::MultilineOption)
                .match(fileText(page));
        QVERIFY2(title.hasMatch(), qPrintable(page + ": no .TH line naming the version"));
        QCOMPARE(title.captured(1), number);
    }

    void pagesRender_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("gm-tonemap") << GM_SOURCE_DIR "/docs/man/gm-tonemap.1";
        QTest::newRow("gm-view") << GM_SOURCE_DIR "/docs/man/gm-view.1";
    }
    // As man -l renders them, with every groff warning on.
    void pagesRender()
    {
        QFETCH(QString, page);
        const QString groff = QStandardPaths::findExecutable("groff");
        if (groff.isEmpty())
            QSKIP("groff not found (scripts/install-deps installs groff-base): the pages' rendering is not checked");
        const GMTest::ProgramRun r = GMTest::runProgram(groff, { "-ww", "-man", "-z", page });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
    }
};

QTEST_GUILESS_MAIN(tst_ManualPages)

#include "tst_ManualPages.moc"
