// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_MAINWINDOW_H
#define GM_MAINWINDOW_H

#include "LuminanceHistogram.h"

#include <OutputFormat.h>
#include <ToneMappingOperator.h>

#include <QMainWindow>
#include <QStringList>

#include <memory>

class ComparisonTools;
class BackgroundLoad;
class FailureReport;
class FolderNavigation;
class HistogramView;
class ImageView;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QVBoxLayout;
class SettingsActions;

/// The viewer's window: an HDR image tone mapped by the chosen operator,
/// whose panel sits in a dock, with the input's luminance histogram and the
/// current tone curve in another. Every new result of the operator is shown
/// at once. Bad input is reported and changes nothing.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// operatorNames are those the operator registry returned; the first
    /// becomes active. The registries must be filled already.
    explicit MainWindow(const QStringList& operatorNames, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The file shown, empty before the first successful open.
    QString currentFile() const { return fileName; }
    QString activeOperatorName() const { return active.name; }
    /// The operator's panel, nullptr without an operator.
    QWidget* operatorPanel() const { return active.panel; }
    /// The image the operator tone maps, nullptr before the first open.
    const HdrImage* currentImage() const { return image.get(); }
    /// The 8-bit image on display.
    const QImage& displayedImage() const;
    /// The operator's last message, and the image size, "W × H".
    QString statusMessage() const;
    QString imageSizeText() const;
    ImageView* imageView() const { return view; }
    HistogramView* histogramView() const { return histogramPlot; }
    QStringList recentFiles() const;
    SettingsActions* settingsFiles() const { return settingsActions; }
    FolderNavigation* navigation() const { return folderNavigation; }
    /// The about box's text: the file extensions the loaders read and the
    /// operators found.
    QString aboutText() const;

public slots:
    /// Loads fileName and hands it to the operator. The file is read on a
    /// worker thread while the window goes on painting, with a dialog to
    /// cancel a long load; meanwhile another openFile returns false at once.
    /// On failure the error is shown and the current image, result and
    /// panel stay, as they do after a cancel. True on success.
    bool openFile(const QString& fileName);
    /// Makes the named operator active with a new panel, tone mapping the
    /// current image. On failure the error is shown and the current
    /// operator stays. True on success.
    bool activateOperator(const QString& name);
    /// Writes the current result as gm-tonemap does; errors are shown.
    bool saveImage(const QString& fileName, OutputFormat format);

    void open();
    void saveAs();
    void about();

protected:
    /// Reports a failure in a modal message box: what failed and why.
    virtual void showError(const QString& what, const QString& why);

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void showResult();
    void showOperatorMessage(const QString& text);

private:
    // An operator with its panel and its name, put in place and taken out
    // as one.
    struct ActiveOperator
    {
        ToneMappingOperatorPtr op;
        QWidget* panel = nullptr;
        QString name;
    };

    ActiveOperator newOperator(const QString& name);
    void startOperator(FailureReport& report);
    QString workingText(const QString& file) const;
    static void retire(ActiveOperator gone);
    bool operatorRefused(const QString& name, const QString& why);
    void createActions();
    void createDocks();
    void rememberRecent(const QString& file);
    void updateRecentMenu();
    void syncOperatorChoice();
    const HdrImage* currentResult() const;

    QStringList operatorNames;
    // The operator holds a pointer to the image: it is released first.
    std::unique_ptr<HdrImage> image;
    std::unique_ptr<LuminanceHistogram> histogram;
    ActiveOperator active;
    QString fileName;

    BackgroundLoad* loader = nullptr;
    ImageView* view = nullptr;
    HistogramView* histogramPlot = nullptr;
    ComparisonTools* comparison = nullptr;
    QVBoxLayout* panelLayout = nullptr;
    QComboBox* operatorBox = nullptr;
    QActionGroup* operatorActions = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* saveAsAction = nullptr;
    QLabel* messageLabel = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    SettingsActions* settingsActions = nullptr;
    FolderNavigation* folderNavigation = nullptr;
};

#endif
