// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FOLDERNAVIGATION_H
#define GM_FOLDERNAVIGATION_H

#include <QObject>
#include <QString>
#include <QStringList>

class MainWindow;
class QAction;
class QMenu;

/// Going through the images of the shown file's folder and full screen:
/// Page Up and Page Down (and two toolbar arrows) open the previous and
/// the next file that a loader reads, in natural name order ("img2" before
/// "img10"), wrapping round at either end, with the operator and its
/// settings kept; F11 toggles full screen and Esc leaves it.
class FolderNavigation : public QObject
{
    Q_OBJECT

public:
    /// Adds the actions to viewMenu and a toolbar of their own.
    FolderNavigation(MainWindow* window, QMenu* viewMenu);

    /// The files in file's folder whose extension a loader reads, in
    /// natural order, as absolute paths; file itself among them whatever
    /// its extension.
    static QStringList imagesBeside(const QString& file);
    /// The file step places after (or, negative, before) file among
    /// files, wrapping round; file when it is the only one.
    static QString neighbour(const QStringList& files, const QString& file, int step);

    QAction* previousAction() const { return previous; }
    QAction* nextAction() const { return next; }
    QAction* fullScreenAction() const { return fullScreen; }

public slots:
    /// Opens the file step places from the one shown (or from the one
    /// that failed to open last, so that a bad file is passed over). The
    /// panel's settings carry over where the new image allows them. True
    /// when a file was opened.
    bool go(int step);
    void openPrevious() { go(-1); }
    void openNext() { go(1); }
    void setFullScreen(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow* window;
    QAction* previous = nullptr;
    QAction* next = nullptr;
    QAction* fullScreen = nullptr;
    QAction* leaveFullScreen = nullptr;
    QString attempted; // the file that navigation failed to open last
    QString attemptedFrom; // the file shown then
};

#endif
