// SPDX-License-Identifier: BSD-3-Clause
#include "MainWindow.h"

#include "BackgroundLoad.h"
#include "BusyFeedback.h"
#include "ComparisonTools.h"
#include "FolderNavigation.h"
#include "HistogramView.h"
#include "ImageView.h"
#include "OperatorChoice.h"
#include "SettingsActions.h"

#include <Exceptions.h>
#include <FailureReport.h>
#include <ImageFileWriter.h>
#include <ImageLoaderManager.h>
#include <OperatorBorrowing.h>
#include <PluginSetup.h>
#include <SrgbConverter.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QVBoxLayout>

#include <atomic>
#include <utility>

namespace {

const int maxRecentFiles = 10;
const char recentFilesKey[] = "recentFiles";

// The memory that showing an image of size tone mapped takes: the input and
// its histogram (2 bytes a pixel), the operator's result and the 8-bit image
// on display (4 bytes a pixel).
qint64 toneMappingBytes(QSize size)
{
    // The first product is widened to 64 bits before multiplying: 50000 x 50000 pixels already
    // exceed an int. The 6 is the histogram's 2 bytes and the display's 4.
    return 2 * FailureReport::imageBytes(size) + qint64(size.width()) * size.height() * 6;
}

// Each call opens the store anew, and the temporary writes its changes back when it is destroyed
// at the end of the caller's statement.
QSettings settings()
{
    return QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view"));
}

struct SaveFilter
{
    const char* text;
    OutputFormat::Kind kind;
};

// saveAs builds its filter list in this order and uses a filter's position there as an index here.
// The texts are only marked for translation; tr() looks them up when the dialog is made.
const SaveFilter saveFilters[] = {
    { QT_TRANSLATE_NOOP("MainWindow", "PNG image (*.png)"), OutputFormat::Png },
    { QT_TRANSLATE_NOOP("MainWindow", "JPEG image (*.jpg *.jpeg)"), OutputFormat::Jpeg },
    { QT_TRANSLATE_NOOP("MainWindow", "TIFF image (*.tiff *.tif)"), OutputFormat::Tiff },
    { QT_TRANSLATE_NOOP("MainWindow", "BMP image (*.bmp)"), OutputFormat::Bmp },
    { QT_TRANSLATE_NOOP("MainWindow", "OpenEXR image, linear (*.exr)"), OutputFormat::Exr },
};

}

// The order of the steps matters. The docks come first because the View menu lists them, the
// comparison tools next because the menu takes their actions. An operator is activated last, since
// that uses the panel layout, the operator box, the action group and the view.
MainWindow::MainWindow(const QStringList& names, QWidget* parent) : QMainWindow(parent), operatorNames(names)
{
    setWindowTitle(QStringLiteral("gm-view"));
    setAcceptDrops(true);
    loader = new BackgroundLoad(this);
    view = new ImageView(this);
    setCentralWidget(view);

    messageLabel = new QLabel(this);
    sizeLabel = new QLabel(this);
    zoomLabel = new QLabel(this);
    statusBar()->addWidget(messageLabel, 1);
    statusBar()->addPermanentWidget(sizeLabel);
    statusBar()->addPermanentWidget(zoomLabel);
    // Small zooms get one decimal so that neighbouring steps stay apart: 0.05 shows as 5.0 %, 1.25
    // as 125 %.
    connect(view, &ImageView::zoomChanged, this,
            [this](double zoom) { zoomLabel->setText(tr("%1 %").arg(zoom * 100.0, 0, 'f', zoom < 0.1 ? 1 : 0)); });

    createDocks();
    comparison = new ComparisonTools(this, view);
    createActions();
    updateRecentMenu();
    if (!operatorNames.isEmpty())
        activateOperator(OperatorChoice::initial(operatorNames));
}

MainWindow::~MainWindow()
{
    // The operator goes before the image it points to and the panel whose
    // widgets it holds; the registry keeps no copy of it either.
    OperatorBorrowing::release(active.op);
    active.op.reset();
    image.reset();
}

void MainWindow::createDocks()
{
    auto* panelDock = new QDockWidget(tr("Operator"), this);
    panelDock->setObjectName(QStringLiteral("operatorDock"));
    auto* scroll = new QScrollArea(panelDock);
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget(scroll);
    panelLayout = new QVBoxLayout(holder);
    operatorBox = new QComboBox(holder);
    operatorBox->setObjectName(QStringLiteral("operatorBox"));
    operatorBox->addItems(operatorNames);
    // The box keeps index 0 of the layout; activateOperator inserts the operator's panel at index
    // 1, above the stretch.
    panelLayout->addWidget(operatorBox);
    if (operatorNames.isEmpty()) {
        operatorBox->setEnabled(false);
        panelLayout->addWidget(
            new QLabel(tr("No operator plug-ins were found; images are shown as they are."), holder));
    }
    panelLayout->addStretch(1);
    scroll->setWidget(holder);
    panelDock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, panelDock);
    // textActivated comes only from a choice by the user, so syncOperatorChoice can set the index
    // without activating anything.
    connect(operatorBox, &QComboBox::textActivated, this, &MainWindow::activateOperator);

    auto* histogramDock = new QDockWidget(tr("Histogram"), this);
    histogramDock->setObjectName(QStringLiteral("histogramDock"));
    histogramPlot = new HistogramView(histogramDock);
    histogramDock->setWidget(histogramPlot);
    addDockWidget(Qt::RightDockWidgetArea, histogramDock);
}

void MainWindow::createActions()
{
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(tr("&Open…"), QKeySequence::Open, this, &MainWindow::open);
    recentMenu = fileMenu->addMenu(tr("Open &Recent"));
    saveAsAction = fileMenu->addAction(tr("&Save As…"), QKeySequence::SaveAs, this, &MainWindow::saveAs);
    // Without a desktop theme the platform's Save As key is empty.
    QList<QKeySequence> saveKeys = saveAsAction->shortcuts();
    if (!saveKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)))
        saveKeys.prepend(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // A prepended key is the primary one, which the menu shows; the platform's own keys go on
    // working.
    saveAsAction->setShortcuts(saveKeys);
    // Enabled by the first openFile that succeeds.
    saveAsAction->setEnabled(false);
    fileMenu->addSeparator();
    settingsActions =
        new SettingsActions(this, fileMenu, [this](const QString& what, const QString& why) { showError(what, why); });
    fileMenu->addSeparator();
    fileMenu->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addAction(tr("&Fit to Window"), QKeySequence(Qt::CTRL | Qt::Key_0), view, &ImageView::fitToWindow);
    viewMenu->addAction(tr("&Actual Size (100 %)"), QKeySequence(Qt::CTRL | Qt::Key_1), view, &ImageView::actualSize);
    viewMenu->addAction(tr("Zoom &In"), QKeySequence::ZoomIn, view, &ImageView::zoomIn);
    viewMenu->addAction(tr("Zoom &Out"), QKeySequence::ZoomOut, view, &ImageView::zoomOut);
    viewMenu->addSeparator();
    viewMenu->addActions(comparison->actions());
    viewMenu->addSeparator();
    // Finds the docks that createDocks has already made as children of this window; a dock added
    // after this point would get no entry here.
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        viewMenu->addAction(dock->toggleViewAction());
    folderNavigation = new FolderNavigation(this, viewMenu);

    QMenu* operatorMenu = menuBar()->addMenu(tr("&Operator"));
    operatorActions = new QActionGroup(this);
    for (const QString& name : operatorNames) {
        QAction* a = operatorMenu->addAction(name);
        a->setCheckable(true);
        operatorActions->addAction(a);
        // The name is captured by value, as the loop's reference is gone when the action fires.
        // triggered is not emitted by setChecked, so syncing the check marks starts nothing.
        connect(a, &QAction::triggered, this, [this, name] { activateOperator(name); });
    }
    operatorMenu->setEnabled(!operatorNames.isEmpty());

    QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(tr("&About gm-view"), this, &MainWindow::about);
    helpMenu->addAction(tr("About &Qt"), qApp, &QApplication::aboutQt);
}

const QImage& MainWindow::displayedImage() const
{
    return view->image();
}

QString MainWindow::statusMessage() const
{
    return messageLabel->text();
}

QString MainWindow::imageSizeText() const
{
    return sizeLabel->text();
}

// The pointer is borrowed from the operator or from image and must not be kept across a new input
// or a change of operator. Without an operator the input itself is the result, and null before a
// first open. Callers test for null.
const HdrImage* MainWindow::currentResult() const
{
    if (active.op)
        return active.op->getToneMappedImage();
    return image.get();
}

// Returns true only once the new image is in place. A refusal while another file is loading and a
// cancelled load are silent; a failed load or tone mapping shows a dialog and leaves the previous
// image in place.
bool MainWindow::openFile(const QString& name)
{
    if (loader->isLoading())
        return false;
    BackgroundLoad::Result load = loader->load(name, messageLabel);
    if (load.cancelled)
        return false;
    if (!load.image) {
        showError(tr("Cannot open %1").arg(QFileInfo(name).fileName()), load.error);
        return false;
    }
    FailureReport report;
    std::unique_ptr<HdrImage> loaded = std::move(load.image);
    std::unique_ptr<LuminanceHistogram> loadedHistogram = std::move(load.histogram);

    // The result that setImage signals is read against the new input, so
    // the new image and histogram take their places first.
    std::unique_ptr<HdrImage> previous = std::move(image);
    std::unique_ptr<LuminanceHistogram> previousHistogram = std::move(histogram);
    image = std::move(loaded);
    histogram = std::move(loadedHistogram);
    // The plot is given the new bins before the operator runs, because setHistogram clears the
    // curve that showResult sets afterwards.
    histogramPlot->setHistogram(histogram.get());
    // With an operator there is no direct call of showResult here: imageUpdated, connected in
    // startOperator, brings the result to it.
    if (active.op) {
        try {
            report.toneMapping(name, toneMappingBytes(image->size()));
            const BusyFeedback busy(messageLabel, workingText(name));
            active.op->setImage(image.get());
        } catch (...) {
            // Read while the exception is being handled and before showResult, which makes a
            // report and a try block of its own.
            const QString why = report.text();
            // The operator may still point at the previous image: it stays.
            image = std::move(previous);
            // Histogram and image go back as a pair; sampleCurve returns nothing for a result
            // whose size differs from the image it binned.
            histogram = std::move(previousHistogram);
            histogramPlot->setHistogram(histogram.get());
            showResult();
            showError(tr("Cannot open %1").arg(QFileInfo(name).fileName()), why);
            return false;
        }
    } else {
        showResult();
    }
    // Freed only after the operator has accepted the new image, since until then it may point to
    // this one.
    previous.reset();

    // The path, title and recent list change only after success, so a failed open leaves them
    // describing the image still shown. The path is absolute to stay valid from another working
    // directory.
    fileName = QFileInfo(name).absoluteFilePath();
    setWindowTitle(tr("%1 - gm-view").arg(QFileInfo(name).fileName()));
    setWindowFilePath(fileName);
    saveAsAction->setEnabled(true);
    rememberRecent(fileName);
    return true;
}

// Switches operators in two stages. A failure in newOperator leaves active untouched; a failure in
// startOperator puts the previous operator back. The previous one is kept alive until the new one
// has processed the image, so there is something to return to.
bool MainWindow::activateOperator(const QString& name)
{
    if (active.op && name == active.name)
        return true;
    FailureReport report;
    ActiveOperator next;
    try {
        next = newOperator(name);
    } catch (...) {
        return operatorRefused(name, report.text());
    }
    // In place before it starts: showResult() reads the result that it
    // signals from the active operator.
    ActiveOperator previous = std::exchange(active, std::move(next));
    try {
        startOperator(report);
    } catch (...) {
        const QString why = report.text();
        // The failed operator is swapped out and destroyed in one step. It may already have
        // signalled a result, so showResult then draws that of the restored operator again.
        retire(std::exchange(active, std::move(previous)));
        showResult();
        return operatorRefused(name, why);
    }
    // Gives the panel its parent. The previous panel moves down one place until retire deletes it
    // on the next line.
    panelLayout->insertWidget(1, active.panel);
    retire(std::move(previous));
    // With an image loaded the label is left alone, as the run may just have written a message to
    // it.
    if (!image)
        messageLabel->clear();
    syncOperatorChoice();
    // Remembered only here, so an operator that failed to start does not become the choice for the
    // next launch.
    OperatorChoice::remember(name);
    return true;
}

MainWindow::ActiveOperator MainWindow::newOperator(const QString& name)
{
    ActiveOperator next;
    next.op = OperatorBorrowing::activate(name);
    // Tested before the panel is made, so that the exception leaves no widget behind. The panel
    // has no parent yet: until activateOperator inserts it in the layout, retire is what deletes
    // it.
    if (!next.op)
        throw Exception(tr("There is no operator named \"%1\".").arg(name));
    next.panel = new QWidget;
    next.panel->setObjectName(QStringLiteral("operatorPanel"));
    next.name = name;
    return next;
}

// Expects the operator in active already, because showResult and workingText read it from there.
// The signals are connected before setImage, as the result and any messages may arrive during that
// call.
void MainWindow::startOperator(FailureReport& report)
{
    active.op->setupUi(active.panel);
    BusyFeedback::watchPanel(active.panel);
    connect(active.op.data(), &ToneMappingOperator::imageUpdated, this, &MainWindow::showResult);
    connect(active.op.data(), &ToneMappingOperator::message, this, &MainWindow::showOperatorMessage);
    // Without an image the operator is only set up; openFile hands it the first one.
    if (image) {
        report.toneMapping(fileName, toneMappingBytes(image->size()));
        const BusyFeedback busy(messageLabel, workingText(fileName));
        active.op->setImage(image.get());
    }
}

QString MainWindow::workingText(const QString& file) const
{
    // Both values go in through one arg call, so a file name containing %1 or %2 is not itself
    // filled in.
    return tr("%1: tone mapping %2…").arg(active.name, QFileInfo(file).fileName());
}

// Takes the operator over by value, so the caller's copy is gone when this returns. The registry
// gives up its reference first, or the reset below would not be the last one.
void MainWindow::retire(ActiveOperator gone)
{
    OperatorBorrowing::release(gone.op);
    // Qt drops the operator's connections to the panel with its widgets,
    // so the panel goes only once the operator is gone.
    gone.op.reset();
    delete gone.panel;
}

bool MainWindow::operatorRefused(const QString& name, const QString& why)
{
    showError(tr("Cannot activate %1").arg(name), why);
    // The box or menu already shows the refused name, so both are set back to the active operator.
    syncOperatorChoice();
    return false;
}

void MainWindow::syncOperatorChoice()
{
    const QSignalBlocker blocker(operatorBox);
    // Without an active operator the name is not found, and the index -1 leaves the box without a
    // selection.
    operatorBox->setCurrentIndex(operatorNames.indexOf(active.name));
    for (QAction* a : operatorActions->actions())
        a->setChecked(active.op && a->text() == active.name);
}

// Brings the current result to the screen: it converts the pixels, samples the tone curve in the
// same pass and updates the view, the histogram and the size label. It runs as the slot for the
// operator's results and is called directly where no operator signals one.
void MainWindow::showResult()
{
    const HdrImage* result = currentResult();
    // No result yet: what is on screen stays.
    if (!result)
        return;
    comparison->setInput(image.get());
    FailureReport report;
    try {
        // A new result of the same size is written into the memory of the
        // one it replaces. Each row is converted for display just before
        // the curve sampling reads it, in one pass over the result: at 24
        // megapixels two passes took 12 and 5 ms.
        QImage display = view->takeImage();
        QVector<double> curve;
        try {
            // Comes before bits(), since preparing may give display new memory. bits() is also
            // called once here, on this thread, because it may detach the image; the rows then
            // write through the plain pointer, each to its own part.
            SrgbConverter::prepareSrgbImage(*result, display);
            uchar* bits = display.bits();
            const qsizetype stride = display.bytesPerLine();
            // Atomic because sampleCurve may call the lambda from several threads at once. Relaxed
            // order is enough: the flag guards no other data and is read after sampling has
            // returned.
            std::atomic<bool> converted(false);
            if (histogram)
                curve = histogram->sampleCurve(*result, [&](int row) {
                    SrgbConverter::toSrgbRow(*result, row, reinterpret_cast<quint32*>(bits + row * stride));
                    converted.store(true, std::memory_order_relaxed);
                });
            // No row was converted when there is no histogram or sampleCurve refused the result
            // for its size or colour space; the whole image is then converted in a separate pass.
            if (!converted)
                SrgbConverter::toSrgbImage(*result, display);
        } catch (...) {
            // The view gave its image away above, so it gets this memory back even if only some
            // rows were converted. The outer handler then reports the failure.
            view->setImage(display);
            throw;
        }
        // For an unchanged size this keeps the zoom and position. The curve follows, so listeners
        // to imageChanged run before the plot has it.
        view->setImage(display);
        if (histogram)
            histogramPlot->setCurve(curve);
    } catch (...) {
        // Goes to the status bar and no further: an exception must not travel back through the
        // operator's signal that called this slot.
        messageLabel->setText(tr("Cannot show the result: %1").arg(report.text()));
    }
    // The size shown is that of the input, not of the result.
    if (image)
        sizeLabel->setText(tr("%1 × %2").arg(image->size().width()).arg(image->size().height()));
}

void MainWindow::showOperatorMessage(const QString& text)
{
    messageLabel->setText(text.trimmed());
}

// Writes the operator's full result, or the input when no operator is active, not the 8-bit
// picture on display. Failures are shown to the user here; the return value only tells the caller
// whether the file was written.
bool MainWindow::saveImage(const QString& name, OutputFormat format)
{
    const HdrImage* result = currentResult();
    if (!result) {
        showError(tr("Cannot save %1").arg(QFileInfo(name).fileName()), tr("There is no image to save."));
        return false;
    }
    FailureReport report;
    try {
        report.writing(name, ImageFileWriter::workingBytes(result->size(), format));
        ImageFileWriter::write(*result, name, format);
    } catch (...) {
        showError(tr("Cannot save %1").arg(QFileInfo(name).fileName()), report.text());
        return false;
    }
    // A temporary message covers messageLabel for five seconds, after which the label's own text
    // is visible again.
    statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(name)), 5000);
    return true;
}

void MainWindow::open()
{
    QStringList patterns;
    // Turns each extension into a pattern: exr becomes *.exr. The list comes from the loaders, so
    // a new loader's files appear without a change here.
    for (const QString& ext : Singleton<ImageLoaderManager>::instance()->extensions())
        patterns << QStringLiteral("*.") + ext;
    const QString filter =
        tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))) + QStringLiteral(";;") + tr("All files (*)");
    // Starts in the folder of the open image; without one the dialog chooses.
    const QString dir = fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
    const QString name = QFileDialog::getOpenFileName(this, tr("Open Image"), dir, filter);
    if (!name.isEmpty())
        openFile(name);
}

void MainWindow::saveAs()
{
    QFileDialog dialog(this, tr("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const SaveFilter& f : saveFilters)
        filters << tr(f.text);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(OutputFormat(OutputFormat::Png).name());
    // Keeps the suffix added to a bare name in step with the chosen filter: the third filter has
    // index 2, which is TIFF. A filter that is not found gives -1, which qMax turns into 0, PNG.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& filter) {
        dialog.setDefaultSuffix(OutputFormat(saveFilters[qMax(0, filters.indexOf(filter))].kind).name());
    });
    const QFileInfo current(fileName);
    dialog.setDirectory(current.absolutePath());
    // Only the last suffix is replaced: night.sky.exr is offered as night.sky.png.
    dialog.selectFile(current.completeBaseName() + QStringLiteral(".png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().first();
    // The typed name decides the format, not the filter: picture.bmp is written as BMP even with
    // the PNG filter selected.
    const std::optional<OutputFormat> format = OutputFormat::fromFileName(name);
    if (!format) {
        showError(tr("Cannot save %1").arg(QFileInfo(name).fileName()),
                  tr("The file name must end in one of: %1.").arg(OutputFormat::names().join(QStringLiteral(", "))));
        return;
    }
    saveImage(name, *format);
}

QString MainWindow::aboutText() const
{
    // Names and extensions are put into rich text, so characters such as < are escaped to appear
    // as themselves.
    const auto list = [](const QStringList& items) {
        return items.isEmpty() ? tr("none") : items.join(QStringLiteral(", ")).toHtmlEscaped();
    };
    return tr("<h3>gm-view %1</h3>"
              "<p>Views high-dynamic-range images tone mapped by Glowmantle's operator plug-ins.</p>"
              "<p><b>File types:</b> %2</p>"
              "<p><b>Operators:</b> %3</p>"
              "<p><b>Keys:</b> %4</p>")
        .arg(QCoreApplication::applicationVersion().toHtmlEscaped(),
             list(Singleton<ImageLoaderManager>::instance()->extensions()), list(operatorNames),
             comparison->keysText().toHtmlEscaped());
}

void MainWindow::about()
{
    QMessageBox::about(this, tr("About gm-view"), aboutText());
}

void MainWindow::showError(const QString& what, const QString& why)
{
    QMessageBox box(QMessageBox::Warning, tr("gm-view"), what, QMessageBox::Ok, this);
    box.setInformativeText(why);
    // Blocks the caller until the box is closed, while events go on being handled.
    box.exec();
}

QStringList MainWindow::recentFiles() const
{
    return settings().value(QLatin1String(recentFilesKey)).toStringList();
}

void MainWindow::rememberRecent(const QString& file)
{
    QStringList files = recentFiles();
    // Removing before prepending moves a reopened file to the front without a duplicate: opening c
    // in a, b, c gives c, a, b.
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > maxRecentFiles)
        files.removeLast();
    settings().setValue(QLatin1String(recentFilesKey), files);
    updateRecentMenu();
}

void MainWindow::updateRecentMenu()
{
    // Also deletes the old entries, which the menu owns, so each rebuild starts from nothing.
    recentMenu->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // A copy for the lambda, as the list is gone when the entry is chosen. Choosing it leads
        // back here through rememberRecent, which rebuilds the menu.
        const QString file = files[i];
        QAction* a = recentMenu->addAction(tr("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()));
        a->setToolTip(QDir::toNativeSeparators(file));
        connect(a, &QAction::triggered, this, [this, file] { openFile(file); });
    }
    if (!files.isEmpty()) {
        recentMenu->addSeparator();
        recentMenu->addAction(tr("&Clear Menu"), this, [this] {
            settings().remove(QLatin1String(recentFilesKey));
            // Rebuilds from the now missing setting, which leaves the menu empty and disabled.
            updateRecentMenu();
        });
    }
    recentMenu->setEnabled(!files.isEmpty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, here and in dropEvent. Without this acceptance Qt sends no drop
    // event.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so that an error dialog does not
    // hold the drag source waiting.
    const QString file = urls.first().toLocalFile();
    // With this window as the context, Qt discards the queued call if the window is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        this, [this, file] { openFile(file); }, Qt::QueuedConnection);
}
