// SPDX-License-Identifier: BSD-3-Clause
#include "FolderNavigation.h"

#include "MainWindow.h"

#include <Exceptions.h>
#include <ImageLoaderManager.h>
#include <PanelSettings.h>

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace {

// Runs of digits compare by their numbers, the rest without regard to case:
// "img2" before "img10". QCollator's numeric mode does this only where Qt
// was built with ICU.
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj)))
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c;
        ++i;
        ++j;
    }
    return (a.size() - i > 0) - (b.size() - j > 0);
}

}

FolderNavigation::FolderNavigation(MainWindow* w, QMenu* viewMenu) : QObject(w), window(w)
{
    QStyle* style = w->style();
    previous = new QAction(style->standardIcon(QStyle::SP_ArrowBack), tr("&Previous File"), this);
    previous->setObjectName(QStringLiteral("previousFileAction"));
    previous->setShortcut(Qt::Key_PageUp);
    next = new QAction(style->standardIcon(QStyle::SP_ArrowForward), tr("&Next File"), this);
    next->setObjectName(QStringLiteral("nextFileAction"));
    next->setShortcut(Qt::Key_PageDown);
    connect(previous, &QAction::triggered, this, &FolderNavigation::openPrevious);
    connect(next, &QAction::triggered, this, &FolderNavigation::openNext);

    fullScreen = new QAction(tr("F&ull Screen"), this);
    fullScreen->setObjectName(QStringLiteral("fullScreenAction"));
    fullScreen->setCheckable(true);
    fullScreen->setShortcut(Qt::Key_F11);
    connect(fullScreen, &QAction::toggled, this, &FolderNavigation::setFullScreen);
    // Esc is taken only in full screen, where it has one meaning.
    leaveFullScreen = new QAction(this);
    leaveFullScreen->setShortcut(Qt::Key_Escape);
    leaveFullScreen->setEnabled(false);
    connect(leaveFullScreen, &QAction::triggered, this, [this] { setFullScreen(false); });
    w->addAction(leaveFullScreen);

    viewMenu->addSeparator();
    viewMenu->addAction(previous);
    viewMenu->addAction(next);
    viewMenu->addAction(fullScreen);

    QToolBar* bar = w->addToolBar(tr("Folder"));
    bar->setObjectName(QStringLiteral("folderToolBar"));
    bar->addAction(previous);
    bar->addAction(next);

    // The window manager can change the state too.
    w->installEventFilter(this);
}

bool FolderNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::WindowStateChange) {
        const bool on = window->isFullScreen();
        const QSignalBlocker blocker(fullScreen);
        fullScreen->setChecked(on);
        leaveFullScreen->setEnabled(on);
    }
    return QObject::eventFilter(watched, event);
}

void FolderNavigation::setFullScreen(bool on)
{
    if (on)
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    const QSignalBlocker blocker(fullScreen);
    fullScreen->setChecked(on);
    leaveFullScreen->setEnabled(on);
}

QStringList FolderNavigation::imagesBeside(const QString& file)
{
    const QFileInfo shown(file);
    QStringList patterns;
    for (const QString& ext : Singleton<ImageLoaderManager>::instance()->extensions())
        patterns << QStringLiteral("*.") + ext;
    QDir dir = shown.absoluteDir();
    dir.setNameFilters(patterns);
    dir.setFilter(QDir::Files | QDir::Readable | QDir::Hidden);
    QStringList names = dir.entryList();
    if (!names.contains(shown.fileName()))
        names << shown.fileName();
    // Names that compare equal otherwise ("a.exr", "A.exr") keep a fixed order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = naturalCompare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    QStringList paths;
    for (const QString& name : names)
        paths << dir.absoluteFilePath(name);
    return paths;
}

QString FolderNavigation::neighbour(const QStringList& files, const QString& file, int step)
{
    const qsizetype at = files.indexOf(file);
    if (at < 0 || files.isEmpty())
        return file;
    const qsizetype n = files.size();
    return files[((at + step) % n + n) % n];
}

bool FolderNavigation::go(int step)
{
    const QString shown = window->currentFile();
    if (shown.isEmpty())
        return false;
    // A file that failed to open was the last step; the next one starts
    // there, as long as the same file is shown as then.
    const QString from = attemptedFrom == shown ? attempted : shown;
    const QString target = neighbour(imagesBeside(from), from, step);
    if (target == shown)
        return false;
    attempted = target;
    attemptedFrom = shown;
    QWidget* panel = window->operatorPanel();
    const PanelSettings kept = panel ? PanelSettings::capture(panel) : PanelSettings();
    if (!window->openFile(target))
        return false;
    attempted.clear();
    attemptedFrom.clear();
    // The operator sets its panel from the new image; each setting made
    // before is put back where it differs and the new panel accepts it (a
    // white value above this image's maximum, say, stays the operator's).
    panel = window->operatorPanel();
    if (!panel)
        return true;
    const PanelSettings now = PanelSettings::capture(panel);
    for (const auto& s : kept.entries()) {
        if (now.entries().contains(s))
            continue;
        PanelSettings one;
        one.add(s.first, s.second);
        try {
            one.apply(panel);
        } catch (const Exception&) {
        }
    }
    return true;
}
