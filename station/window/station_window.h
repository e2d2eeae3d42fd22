// The station window: every port of the bench at a glance, fed from one batch list or a barcode scanner,
// driven by the same engine as the command line's parallel batch.
#pragma once

#include "line/batch_list.h"
#include "station/station_engine.h"
#include "station/window/station_options.h"
#include "station/window/station_settings.h"

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

class PortTile;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordsStore;
class SessionRecordsTable;
struct SessionRecord;

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    StationWindow(const StationOptions &options, const std::string &settingsPath, QWidget *parent = nullptr);
    ~StationWindow() override;

    StationEngine &engine() { return engine_; }
    PortTile *tile(int index) const { return tiles_.at(index); }
    int tileCount() const { return static_cast<int>(tiles_.size()); }
    SessionRecordsTable *records() const { return records_; }
    QStringList tickedPorts() const;
    const std::vector<BatchRow> &batchRows() const { return rows_; }
    QString message() const;

    // Open... without the file dialog: the rows replace the list.
    bool openBatch(const QString &path);
    void addTypedTag(const QString &text);
    void start();
    void stop();
    bool exportCsv(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *makeSetupRow();
    void listPorts(const QStringList &ticked);
    void showTiles(const QStringList &ports);
    void showPort(int index);
    void showTotals();
    void recordDetector(int index, const SequenceReport &report);
    void showRecords();
    void batchEnded();
    void showBatchSize();
    void setRunning(bool running);
    void say(const QString &text);
    void saveSettings();

    StationEngine engine_;
    std::string settingsPath_;
    StationWindowSettings settings_;
    std::vector<BatchRow> rows_;
    QString batchName_;
    int typedRows_ = 0;
    bool closeAfterStop_ = false;
    QTimer clock_;
    std::unique_ptr<RecordsStore> store_;
    std::string sessionStartUtc_;
    std::vector<SessionRecord> finishedRuns_;  // from the engine's events: failures never reach the store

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
    std::vector<PortStatus> outcomes_;  // per tile: how its last detector ended
    QLabel *totals_;
    QLabel *message_;
    SessionRecordsTable *records_;
};
