// The station window: every port of the bench at a glance, fed from one batch list or a barcode scanner,
// driven by the same engine as the command line's parallel batch.
#pragma once

#include "line/batch_list.h"
#include "station/station_engine.h"
#include "station/window/port_tile.h"
#include "station/window/station_options.h"
#include "station/window/station_settings.h"
#include "station/window/station_tally.h"

#include <QMainWindow>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class AttentionList;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class SessionRecordsModel;
class SessionRecordsView;
class SessionStore;

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    StationWindow(const StationOptions &options, const std::string &settingsPath, QWidget *parent = nullptr);
    ~StationWindow() override;

    StationEngine &engine() { return engine_; }
    PortTile *tile(int index) const { return tiles_.at(index); }
    int tileCount() const { return static_cast<int>(tiles_.size()); }
    SessionRecordsModel *records() const { return recordsModel_; }
    SessionRecordsView *recordsView() const { return recordsView_; }
    AttentionList *attention() const { return attention_; }
    SessionStore &store() { return *store_; }
    const StationTally &tally() const { return tally_; }
    QStringList presentPorts() const { return presentPorts_; }
    QStringList tickedPorts() const;
    const std::vector<BatchRow> &batchRows() const { return rows_; }
    QString message() const;
    // The last messages, newest first, beside the Tag field where the operator looks.
    QString notices() const;
    QString totalsText() const;
    // The line above the tiles: where the next scan goes, or the scans queued.
    QString nextScanText() const;

    // Open... without the file dialog: the rows replace the list.
    bool openBatch(const QString &path);
    void addTypedTag(const QString &text);
    void start();
    void stop();
    // False once the settings could not be written when the window closed (the user was told in a box).
    bool settingsSaved() const { return settingsSaved_; }
    // Export CSV... without the file dialog; says where it wrote how many rows, or why it could not.
    bool exportCsv(const QString &path);
    // The oldest failed or unconfirmed detector still waiting has been seen to (F8).
    void acknowledgeOldest();
    // The failed or unconfirmed detector held on the tile has been seen to (a click on the tile).
    void acknowledgeTile(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QMetaObject::Connection focusWatch_;  // the Tag field's watch on the application's focus
    struct HeldDetector {
        int key;  // in the attention list
        DetectorOutcome outcome;
    };

    QWidget *makeSetupRow();
    void listPorts(const QStringList &ticked);
    void showTiles(const QStringList &ports);
    void showPort(int index);
    void showTotals();
    void showNextScan();
    void recordDetector(int index, const SequenceReport &report);
    void recordRefusal(int index);
    void holdForAttention(int index, const DetectorOutcome &outcome);
    void loadSession(const QStringList &ports);
    void batchEnded();
    void showBatchSize();
    void setRunning(bool running);
    void say(const QString &text);
    bool saveSettings();
    void keepTagFieldFocused(QWidget *now);

    StationEngine engine_;
    std::string settingsPath_;
    StationWindowSettings settings_;
    std::vector<BatchRow> rows_;
    QString batchName_;
    int typedRows_ = 0;
    bool closeAfterStop_ = false;
    bool settingsSaved_ = true;
    bool stopAsked_ = false;
    bool sessionLoaded_ = false;
    QTimer clock_;
    std::unique_ptr<SessionStore> store_;
    // The ports' live state for the plant's page, while a batch runs.
    std::unique_ptr<class StationLive> live_;
    StationTally tally_;
    std::vector<DetectorOutcome> batchOutcomes_;  // this batch's, for the summary at its end
    QStringList presentPorts_;

    QWidget *portBox_;
    std::map<QString, QCheckBox *> portTicks_;
    QLineEdit *networkId_;
    QLabel *batchSize_;
    QPushButton *openBatch_;
    QLineEdit *tagInput_;
    QPushButton *start_;
    QPushButton *stop_;
    QGridLayout *grid_;
    std::vector<PortTile *> tiles_;
    std::vector<TileMemory> memories_;               // per tile
    std::map<QString, std::deque<HeldDetector>> held_;  // per port: failed detectors not yet seen to, oldest first
    QLabel *totals_;
    QLabel *nextScan_;
    QLabel *message_;
    QLabel *notices_;
    QStringList lastNotices_;
    SessionRecordsModel *recordsModel_;
    SessionRecordsView *recordsView_;
    AttentionList *attention_;
};
