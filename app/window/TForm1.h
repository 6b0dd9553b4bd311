// The main window: choose a table, test it, walk through every faulty field
// of every faulty record, correct values and write the corrected records
// back. It drives the record checker (TestTable, ErrorList, CheckTable) and
// holds no table logic of its own.
//
// States: idle (Panel1 and SB; P1 hidden; Btn enabled), testing (Btn
// disabled; the status bar shows the checker's progress), review (P1 shown;
// CheckTable open for reading and writing; Btn disabled).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "app/window/ElidedText.h"
#include "app/window/WindowSeam.h"
#include "dbf/TextCodec.h"
#include "platform/Variant.h"

class QEventLoop;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;
struct rars;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls (object names as the members) ----------------------------
    QFrame* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    win::MiddleElidedLabel* L1 = nullptr;  // the whole path is its text and tooltip
    QPushButton* Btn = nullptr;
    QFrame* P1 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* L3 = nullptr;
    QLabel* L2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* L4 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* L5 = nullptr;
    QLineEdit* E = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button3 = nullptr;
    QFrame* P2 = nullptr;
    QTableWidget* SG = nullptr;
    QStatusBar* SB = nullptr;
    win::MiddleElidedLabel* SBPanel0 = nullptr;  // the status bar's one panel
    QLabel* SBCodePage = nullptr;  // right of it: the code page the last test read the table in

    // ---- review state ----------------------------------------------------
    std::uint32_t ErrIndex = 0;  // current entry of ErrorList
    std::uint32_t ErrField = 0;  // current field of that entry; >= NFields: none
    std::uint32_t NFields = 0;   // field count of the table under review
    bool Modified = false;       // the current entry holds a correction
    // The corrections of the current entry: field index -> the bytes to
    // store, in the table's code page. Exactly these fields are stored when
    // its record is written back; the entry's cells keep the texts the test
    // found.
    std::map<std::uint32_t, std::string> Corrections;

    // ---- handlers --------------------------------------------------------
    void FormCreate();
    void L1Click();
    // Chooses a table as the file dialog does: chosen is the .dbf file's
    // absolute path; legacyPath its bytes when the toolkit cannot name it
    // (see LegacyNames.h), else empty.
    void ChooseTable(const QString& chosen, const std::string& legacyPath = std::string());
    void BtnClick();
    void EChange();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    bool NextError(bool start);
    // Panel 0 of SB shows prefix followed by value as text (Windows 1251).
    void ShowStatus(const plat::Variant& value, const std::string& prefix = std::string());

    // ---- the record checker's side (through WindowSeam) --------------------
    // A progress text: always kept, painted at once when ProgressIntervalMs
    // have passed since the last painted one, else when the test ends.
    void ShowProgress(const plat::Variant& value, const std::string& prefix);
    // Puts a kept progress text into the status bar.
    void FlushStatus();
    void SetStartEnabled(bool enabled);
    // One step of a wait for a table another program holds: the window
    // stays painted and answers only the cancel button, Esc and its own
    // closing, all of which give the wait up (false).
    bool WaitStep(std::uint32_t ms);
    void LeaveWait();
    QPushButton* WaitCancel = nullptr;  // shown during such a wait

    // ---- settings and seams ------------------------------------------------
    // Replaces the file dialog: the chosen path, or nothing for a cancel.
    std::function<std::optional<QString>()> ChooseFile;
    // Sees the file dialog of each choice once it is set up, before it runs.
    std::function<void(QFileDialog&)> DialogObserver;
    // Sees every status text, progress texts included, as it is set.
    std::function<void(const QString&)> StatusObserver;
    // Least time between two painted progress texts.
    int ProgressIntervalMs = 100;
    // How long the review waits for the table to open for writing, and the
    // pause between two attempts.
    int ReopenWaitMs = 10000;
    int ReopenPauseMs = 100;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Closing the window during a wait for a held table gives the wait up.
    // Closing the window during a review ends it: a correction not yet
    // written is written or dropped as the operator answers (or the window
    // stays open); a table with records written gets its header as at the
    // end of a review.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Scaled(int px) const;
    void CreateControls();
    void LayOut();
    std::optional<QString> RunOpenDialog(std::string& legacyPath);
    void SetStatusText(const QString& text);
    void SetAutoSizeCaption(QLabel* label, const QString& text);
    void FlowLabels();
    void FillValues(const rars& entry);
    // The bytes the table stores for cell i of entry, which the window shows
    // by the table's code page (the cells hold the texts the rules saw).
    const std::string& StoredText(const rars& entry, std::uint32_t i);
    QString Shown(std::string_view stored) const;
    void ShowField();
    // Gives up the wait for a held table (the button, Esc, closing).
    void CancelWait();
    void PlaceCursorAtFault(std::uint32_t errPos);
    void WriteBack(const rars& entry);
    void StayAfterFailedWrite();
    enum class Reopen { Opened, ReadOnly, Failed, Cancelled };
    Reopen ReopenForCorrection(const std::string& baseName);
    void EnterWait();
    void EndReview(const std::string& status);
    // The end of a review after its last faulty field: the table closed with
    // today's date in its header, the window back to idle.
    void FinishReview();
    bool ReviewRunning() const;
    // The title names the table under review (empty: no review).
    void ShowReviewedTable(const QString& caption, const std::string& ext);
    // The edit takes at most what the current field holds.
    void LimitEditToField(const QString& shown);
    void ReleaseWithoutWriting();
    void RollBackAfterError();

    WindowSeam seam_;
    double scale_ = 1.0;
    QElapsedTimer progressClock_;
    std::string pendingPrefix_;
    plat::Variant pendingValue_;
    bool statusPending_ = false;
    bool testCancelled_ = false;
    // The table chosen last: L1's caption as it was set then, and the base
    // name as a path (for a name that is not UTF-8, the file system's bytes).
    QString legacyCaption_;
    std::string legacyBase_;
    // The field whose store failed in the last write-back; NFields when the
    // record as a whole failed.
    std::uint32_t failedField_ = 0;
    // The table's code page in the review, the stored texts of the entry
    // last shown, and the bytes the edit was filled from.
    dbf::TableCodePage codePage_ = dbf::TableCodePage::Dos866;
    const rars* storedEntry_ = nullptr;
    std::vector<std::string> storedTexts_;
    std::string editBase_;
    // A wait for a held table: shown, given up, and the window's closing
    // asked for meanwhile (done once the wait has unwound).
    bool waiting_ = false;
    bool waitCancelled_ = false;
    bool closeAfterWait_ = false;
    QObject* waitGuard_ = nullptr;
    QEventLoop* waitLoop_ = nullptr;  // the step running now
    // The review shows the findings of a table that may only be read.
    bool readOnlyReview_ = false;
    // A record was written in the current review.
    bool recordWritten_ = false;

    friend class BtnClickRollBack;
};

// The application's main window; set while a TForm1 exists.
extern TForm1* Form1;
