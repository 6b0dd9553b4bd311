#include "app/window/TForm1.h"

#include <algorithm>
#include <bitset>
#include <limits>

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QFocusEvent>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QListWidget>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/window/Cp1251.h"
#include "app/window/LegacyNames.h"
#include "app/window/MessageBoxes.h"
#include "app/window/WindowError.h"
#include "app/window/WindowTexts.h"
#include "check/RecordChecker.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Path.h"

TForm1* Form1 = nullptr;

namespace {

// The layout is given at 120 pixels per inch; it is scaled to the screen.
constexpr double kLayoutDpi = 120.0;

// Window client area and the docked heights.
constexpr int kClientWidth = 482;
constexpr int kClientHeight = 388;
constexpr int kPanel1Height = 55;
constexpr int kPanel3Height = 81;
constexpr int kStatusHeight = 19;
constexpr int kStatusPanelWidth = 50;
constexpr int kFontPixels = 13;

// Control places: left, top, width, height.
struct Place {
    int left, top, width, height;
};
constexpr Place kButton1Place{8, 2, 17, 18};
constexpr Place kL1Place{31, 4, 212, 16};
constexpr Place kBtnPlace{8, 26, 145, 23};
constexpr Place kWaitCancelPlace{159, 26, 130, 23};
constexpr Place kLabel2Place{8, 8, 116, 16};
constexpr Place kL3Place{133, 8, 20, 16};
constexpr Place kL2Place{210, 8, 20, 16};
constexpr Place kLabel1Place{8, 30, 127, 16};
constexpr Place kL4Place{141, 30, 23, 16};
constexpr Place kLabel3Place{210, 30, 123, 16};
constexpr Place kL5Place{339, 30, 23, 16};
constexpr Place kEPlace{8, 53, 196, 22};
constexpr Place kButton2Place{210, 53, 75, 22};
constexpr Place kButton4Place{291, 53, 75, 22};
constexpr Place kButton3Place{372, 52, 102, 23};

// An auto-size label that grows into the next one on its line (a longer text,
// or a font wider than Tahoma) pushes it right, to keep this gap.
constexpr int kLabelGap = 6;
// The details grid's row height.
constexpr int kRowHeight = 24;
// Room the single-line edit keeps beside its text (frame and margins), and
// how many characters after a faulty one are brought into view with it.
constexpr int kEditMargins = 6;
constexpr int kContextAfterFault = 8;
// Height of the file dialog's list of tables with 1251 names, in lines.
constexpr int kLegacyListLines = 5;

// Where Tahoma is missing: the nearest faces first (DejaVu Sans Condensed
// has Tahoma's proportions), then the system's sans-serif.
const QStringList kTahomaStandIns = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("Arial")};

constexpr int kNameColumnWidth = 120;
constexpr int kValueColumnWidth = 277;
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;

// Label colours: L3 green on blue, L2 red.
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);

using dbf::kDbfExt;
using dbf::kDbtExt;
constexpr char kReadWrite[] = "rw";
constexpr int kMsPerSecond = 1000;
// The shortest step of a wait for a held table: the attempts that far apart
// cost next to nothing, and the window answers at once all the same.
constexpr std::uint32_t kShortestWaitStepMs = 50;
using dbf::kTypeMemo;

QString Decimal(std::uint64_t n) { return QString::number(n); }

bool HasMemoField(const dbf::TDBF_Data& table) {
    return std::any_of(table.FFields.Items.begin(), table.FFields.Items.end(),
                       [](const dbf::TDBF_FieldRec& f) { return f.FieldType == kTypeMemo; });
}

// The wait cursor while a handler holds the event loop (the test's scan, the
// reopen for correction); the message boxes put the arrow back over them.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While the window waits for a held table, input reaches only the cancel
// button, and Esc anywhere gives the wait up. Input made meanwhile is
// dropped, not kept for when the wait is over. Events to the window objects
// themselves pass: they are handed on to their widgets, and filtered there.
class WaitInputGuard : public QObject {
public:
    WaitInputGuard(QObject* parent, QWidget* cancel, std::function<void()> onCancel)
        : QObject(parent), cancel_(cancel), onCancel_(std::move(onCancel)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    onCancel_();
                    return true;
                }
                return watched != cancel_;
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::Drop:
                return watched != cancel_;
            default:
                return false;
        }
    }

private:
    QWidget* cancel_;
    std::function<void()> onCancel_;
};

}  // namespace

// Puts the window back to idle when an error leaves BtnClick, so that the
// operator can choose and test another table.
class BtnClickRollBack {
public:
    explicit BtnClickRollBack(TForm1& form) : form_(form) {}
    ~BtnClickRollBack() {
        if (armed_) form_.RollBackAfterError();
    }
    void Dismiss() { armed_ = false; }

private:
    TForm1& form_;
    bool armed_ = true;
};

TForm1::TForm1(QWidget* parent) : QWidget(parent), seam_(*this) {
    setObjectName(QStringLiteral("Form1"));
    scale_ = logicalDpiY() / kLayoutDpi;
    CreateControls();
    FormCreate();
    Form1 = this;
    CheckerSeam = &seam_;
}

TForm1::~TForm1() {
    // A window gone without being closed (closeEvent ends a review) writes
    // neither the pending record nor the header; records written before
    // stay as written.
    if (CheckTable) ReleaseWithoutWriting();
    ErrorList.clear();
    if (CheckerSeam == &seam_) CheckerSeam = nullptr;
    if (Form1 == this) Form1 = nullptr;
}

int TForm1::Scaled(int px) const { return static_cast<int>(px * scale_ + 0.5); }

void TForm1::CreateControls() {
    setWindowTitle(win::FromWin(win::kTitle));
    static const bool standIns = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), kTahomaStandIns);
        return true;
    }();
    (void)standIns;
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);  // the nearest sans-serif where Tahoma is missing
    font.setPixelSize(Scaled(kFontPixels));
    setFont(font);

    auto place = [this](QWidget* w, const Place& p) {
        w->setGeometry(Scaled(p.left), Scaled(p.top), Scaled(p.width), Scaled(p.height));
    };
    auto frame = [](QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
        auto* f = new QFrame(parent);
        f->setObjectName(QLatin1String(name));
        f->setFrameStyle(shape | shadow);
        return f;
    };
    auto button = [&](QWidget* parent, const char* name, const char* caption, const Place& p) {
        auto* b = new QPushButton(win::FromWin(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        place(b, p);
        return b;
    };
    auto label = [&](QWidget* parent, const char* name, const char* caption, const Place& p) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        place(l, p);
        l->setText(win::FromWin(caption));
        return l;
    };

    // Panel1: docked at the top, raised border.
    Panel1 = frame(this, "Panel1", QFrame::Panel, QFrame::Raised);
    Button1 = button(Panel1, "Button1", win::kButton1Caption, kButton1Place);
    // Fixed size, transparent; a long path is cut in the middle.
    L1 = new win::MiddleElidedLabel(Panel1);
    L1->setObjectName(QStringLiteral("L1"));
    L1->setTextFormat(Qt::PlainText);
    place(L1, kL1Place);
    L1->setText(win::FromWin(win::kL1Initial));
    L1->setCursor(Qt::PointingHandCursor);
    L1->installEventFilter(this);
    Btn = button(Panel1, "Btn", win::kBtnCaption, kBtnPlace);
    WaitCancel = button(Panel1, "WaitCancel", win::kWaitCancelCaption, kWaitCancelPlace);
    WaitCancel->hide();

    // P1: between Panel1 and SB, hidden until a review starts.
    P1 = frame(this, "P1", QFrame::NoFrame, QFrame::Plain);
    P1->hide();
    Panel3 = frame(P1, "Panel3", QFrame::NoFrame, QFrame::Plain);
    Label2 = label(Panel3, "Label2", win::kLabel2Caption, kLabel2Place);
    L3 = label(Panel3, "L3", win::kNone, kL3Place);
    L2 = label(Panel3, "L2", win::kNone, kL2Place);
    Label1 = label(Panel3, "Label1", win::kLabel1Caption, kLabel1Place);
    L4 = label(Panel3, "L4", win::kNone, kL4Place);
    Label3 = label(Panel3, "Label3", win::kLabel3Caption, kLabel3Place);
    L5 = label(Panel3, "L5", win::kNone, kL5Place);

    QPalette p3 = L3->palette();
    p3.setColor(QPalette::WindowText, kGreen);
    p3.setColor(QPalette::Window, kBlue);
    L3->setPalette(p3);
    L3->setAutoFillBackground(true);
    QPalette p2 = L2->palette();
    p2.setColor(QPalette::WindowText, kRed);
    L2->setPalette(p2);
    for (QLabel* l : {L4, L5}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    for (QLabel* l : {Label2, L3, L2, Label1, L4, Label3, L5}) l->adjustSize();  // auto size
    FlowLabels();

    E = new QLineEdit(Panel3);
    E->setObjectName(QStringLiteral("E"));
    E->setMaxLength(std::numeric_limits<int>::max());  // a memo text may be long
    place(E, kEPlace);
    E->installEventFilter(this);
    Button2 = button(Panel3, "Button2", win::kButton2Caption, kButton2Place);
    Button4 = button(Panel3, "Button4", win::kButton4Caption, kButton4Place);
    Button3 = button(Panel3, "Button3", win::kMoreCaption, kButton3Place);

    // P2 with the details grid, hidden until Button3 shows it.
    P2 = frame(P1, "P2", QFrame::NoFrame, QFrame::Plain);
    P2->hide();
    SG = new QTableWidget(1, 2, P2);  // the header is the fixed title row
    SG->setObjectName(QStringLiteral("SG"));
    SG->verticalHeader()->hide();     // no fixed column
    SG->setShowGrid(true);
    SG->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG->setSelectionMode(QAbstractItemView::SingleSelection);
    SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SG->horizontalHeader()->setHighlightSections(false);
    SG->setColumnWidth(kNameColumn, Scaled(kNameColumnWidth));
    SG->setColumnWidth(kValueColumn, Scaled(kValueColumnWidth));
    SG->verticalHeader()->setMinimumSectionSize(1);
    SG->verticalHeader()->setDefaultSectionSize(std::max(Scaled(kRowHeight), SG->fontMetrics().height() + 4));
    auto* p2Layout = new QVBoxLayout(P2);
    p2Layout->setContentsMargins(0, 0, 0, 0);
    p2Layout->addWidget(SG);

    // SB: one panel reaching to the right end of the bar.
    SB = new QStatusBar(this);
    SB->setObjectName(QStringLiteral("SB"));
    // A text longer than the bar is cut in the middle, never at its end (a
    // count or a countdown stays in view); the whole text is its tooltip.
    SBPanel0 = new win::MiddleElidedLabel(SB);
    SBPanel0->setObjectName(QStringLiteral("SBPanel0"));
    SBPanel0->setTextFormat(Qt::PlainText);
    SBPanel0->setMinimumWidth(Scaled(kStatusPanelWidth));
    SBPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SB->addWidget(SBPanel0, 1);
    SBCodePage = new QLabel(SB);
    SBCodePage->setObjectName(QStringLiteral("SBCodePage"));
    SBCodePage->setTextFormat(Qt::PlainText);
    SB->addPermanentWidget(SBCodePage);

    // Tab order: P1 (E, Button2, Button3, Button4), then Panel1 (Btn, Button1).
    setTabOrder(E, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Btn);
    setTabOrder(Btn, Button1);

    connect(Button1, &QPushButton::clicked, this, [this] { L1Click(); });
    connect(Btn, &QPushButton::clicked, this, [this] { BtnClick(); });
    connect(WaitCancel, &QPushButton::clicked, this, [this] { CancelWait(); });
    connect(E, &QLineEdit::textChanged, this, [this] { EChange(); });
    // Enter in the edit does what a click on "Исправить" does.
    connect(E, &QLineEdit::returnPressed, this, [this] {
        if (Button2->isEnabled()) Button2Click();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    resize(Scaled(kClientWidth), Scaled(kClientHeight));
    if (QScreen* s = screen()) move(s->availableGeometry().topLeft());
    LayOut();
}

// Docking: Panel1 at the top, SB at the bottom, P1 between them; inside P1,
// Panel3 at the top and P2 below it.
void TForm1::LayOut() {
    const int w = width();
    const int h = height();
    const int top = Scaled(kPanel1Height);
    const int sb = Scaled(kStatusHeight);
    Panel1->setGeometry(0, 0, w, top);
    SB->setGeometry(0, std::max(top, h - sb), w, sb);
    const int p1h = std::max(0, h - top - sb);
    P1->setGeometry(0, top, w, p1h);
    const int p3h = Scaled(kPanel3Height);
    Panel3->setGeometry(0, 0, w, std::min(p3h, p1h));
    P2->setGeometry(0, p3h, w, std::max(0, p1h - p3h));
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// ---- waiting for a held table ------------------------------------------------

void TForm1::EnterWait() {
    waiting_ = true;
    waitCancelled_ = false;
    WaitCancel->show();
    WaitCancel->setFocus();
    // The arrow with the hourglass: the cancel button can be clicked.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    waitGuard_ = new WaitInputGuard(this, WaitCancel, [this] { CancelWait(); });
    qApp->installEventFilter(waitGuard_);
}

void TForm1::LeaveWait() {
    if (!waiting_) return;
    waiting_ = false;
    qApp->removeEventFilter(waitGuard_);
    delete waitGuard_;
    waitGuard_ = nullptr;
    QApplication::restoreOverrideCursor();
    WaitCancel->hide();
}

bool TForm1::WaitStep(std::uint32_t ms) {
    if (!waiting_) EnterWait();
    if (waitCancelled_) return false;
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, kShortestWaitStepMs), &loop, &QEventLoop::quit);
    waitLoop_ = &loop;
    loop.exec();
    waitLoop_ = nullptr;
    return !waitCancelled_;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == L1 && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && L1->rect().contains(me->position().toPoint())) {
            L1Click();
            return true;
        }
    }
    if (watched == E && event->type() == QEvent::KeyPress && E->isReadOnly() && P1->isVisible()) {
        // A correction typed where none can be written: the status bar says why.
        const auto* ke = static_cast<QKeyEvent*>(event);
        const bool edits = !ke->text().isEmpty() || ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Delete;
        if (edits) ShowStatus(plat::Variant(readOnlyReview_ ? win::kReadOnlyNoCorrection : win::kMemoCutNoCorrection));
    }
    if (watched == E && event->type() == QEvent::FocusIn) {
        // The whole text is selected when the edit receives the focus; the
        // window becoming active again (after a box or another program)
        // keeps the selection shown, the faulty character of a memo included.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) E->selectAll();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::SetAutoSizeCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
    FlowLabels();
}

// The two lines of auto-size labels in Panel3: each at its place, or right
// after the label before it when that one has grown into the place.
void TForm1::FlowLabels() {
    struct Slot {
        QLabel* label;
        const Place& place;
    };
    const Slot line1[] = {{Label2, kLabel2Place}, {L3, kL3Place}, {L2, kL2Place}};
    const Slot line2[] = {{Label1, kLabel1Place}, {L4, kL4Place}, {Label3, kLabel3Place}, {L5, kL5Place}};
    auto flow = [this](const Slot* first, const Slot* last) {
        int right = 0;
        for (const Slot* s = first; s != last; ++s) {
            const int left = std::max(Scaled(s->place.left), right);
            s->label->move(left, Scaled(s->place.top));
            right = left + s->label->width() + Scaled(kLabelGap);
        }
    };
    flow(std::begin(line1), std::end(line1));
    flow(std::begin(line2), std::end(line2));
}

// ---- status bar --------------------------------------------------------------

void TForm1::SetStatusText(const QString& text) {
    statusPending_ = false;
    if (StatusObserver) StatusObserver(text);
    SBPanel0->setText(text);
    SBPanel0->setToolTip(text);
}

void TForm1::ShowStatus(const plat::Variant& value, const std::string& prefix) {
    SetStatusText(win::FromWin(prefix + value.ToText()));
}

void TForm1::ShowProgress(const plat::Variant& value, const std::string& prefix) {
    // Called once per record: keep the value and build the text only when it
    // is painted, so that the scan does not pay for texts nobody sees.
    pendingValue_ = value;
    if (pendingPrefix_ != prefix) pendingPrefix_ = prefix;
    statusPending_ = true;
    if (StatusObserver) StatusObserver(win::FromWin(prefix + value.ToText()));
    // The record counts come at a bounded rate; a text of its own (the count
    // check, the wait for the table while another program holds it) is
    // painted at once, since the handler may then wait for a long time.
    const bool count = !value.IsText();
    if (count && progressClock_.isValid() && progressClock_.elapsed() < ProgressIntervalMs) return;
    progressClock_.start();
    statusPending_ = false;
    SBPanel0->setText(win::FromWin(pendingPrefix_ + pendingValue_.ToText()));
    // The scan holds the event loop: paint the panel now.
    SBPanel0->repaint();
}

void TForm1::FlushStatus() {
    if (!statusPending_) return;
    statusPending_ = false;
    SBPanel0->setText(win::FromWin(pendingPrefix_ + pendingValue_.ToText()));
}

void TForm1::SetStartEnabled(bool enabled) {
    Btn->setEnabled(enabled);
    if (!enabled) testCancelled_ = true;  // the operator declined the header repair
}

// ---- handlers ---------------------------------------------------------------

void TForm1::FormCreate() {
    SG->setHorizontalHeaderLabels({win::FromWin(win::kFieldTitle), win::FromWin(win::kValueTitle)});
}

void TForm1::L1Click() {
    std::string legacyPath;
    const std::optional<QString> chosen = ChooseFile ? ChooseFile() : RunOpenDialog(legacyPath);
    if (!chosen) return;
    ChooseTable(*chosen, legacyPath);
}

void TForm1::ChooseTable(const QString& chosen, const std::string& legacyPath) {
    // The base name: the path up to, not including, its last '.'. A name in
    // 1251 bytes keeps its decoded caption; the '.' is the same byte in both
    // forms. Any other shows as the system names it (its separators).
    const std::string path = legacyPath.empty() ? plat::PathFromUtf8(chosen.toUtf8().toStdString()) : legacyPath;
    const std::size_t dot = path.rfind('.');
    legacyBase_ = dot == std::string::npos ? std::string() : path.substr(0, dot);
    const qsizetype shownDot = chosen.lastIndexOf(QLatin1Char('.'));
    L1->setText(!legacyPath.empty() ? (shownDot < 0 ? QString() : chosen.left(shownDot))
                                    : QString::fromStdString(plat::PathForDisplay(legacyBase_)));
    L1->setToolTip(L1->text());
    L1->update();
    legacyCaption_ = L1->text();
}

// The file-open dialog "Open" lives for one choice only: a dialog kept
// hidden goes on watching and re-reading the folder it showed (costly on a
// network share), and its name-completion list could stay up and take the
// operator's next click.
std::optional<QString> TForm1::RunOpenDialog(std::string& legacyPath) {
    QFileDialog open(this);
    open.setObjectName(QStringLiteral("Open"));
    open.setFileMode(QFileDialog::ExistingFile);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog matches name filters without regard to case, so
    // CARS.DBF shows beside cars.dbf; a native dialog might not.
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setNameFilter(win::FromWin(win::kOpenFilter));
    const QString current = L1->text();
    if (QFileInfo(current).isAbsolute()) open.setDirectory(QFileInfo(current).absolutePath());
    // Below the dialog's own list: the tables of the folder whose names are
    // in 1251 bytes, which the dialog cannot list; shown only when there are.
    std::vector<win::LegacyTable> legacy;
    auto* legacyTitle = new QLabel(win::FromWin(win::kLegacyNamesTitle), &open);
    auto* legacyList = new QListWidget(&open);
    legacyList->setObjectName(QStringLiteral("LegacyTables"));
    legacyList->setMaximumHeight(legacyList->fontMetrics().height() * kLegacyListLines);
    if (auto* grid = qobject_cast<QGridLayout*>(open.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(legacyTitle, row, 0, 1, grid->columnCount());
        grid->addWidget(legacyList, row + 1, 0, 1, grid->columnCount());
    }
    auto listLegacy = [&](const QString& folder) {
        legacy = win::LegacyTables(folder);
        legacyList->clear();
        for (const win::LegacyTable& t : legacy) legacyList->addItem(t.shown);
        legacyTitle->setVisible(!legacy.empty());
        legacyList->setVisible(!legacy.empty());
    };
    // The folder shown changes by a click, by a typed path, by the history:
    // the dialog's file model sees every change.
    if (auto* model = open.findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, &open, listLegacy);
    std::optional<QString> chosen;
    connect(legacyList, &QListWidget::itemActivated, &open, [&](QListWidgetItem* item) {
        const int i = legacyList->row(item);
        if (i < 0 || static_cast<std::size_t>(i) >= legacy.size()) return;
        legacyPath = legacy[static_cast<std::size_t>(i)].path;
        chosen = QDir(open.directory().absolutePath()).filePath(legacy[static_cast<std::size_t>(i)].shown);
        static_cast<QDialog&>(open).done(QDialog::Accepted);
    });

    if (DialogObserver) DialogObserver(open);
    listLegacy(open.directory().absolutePath());
    const int result = open.exec();
    if (result == QDialog::Accepted && !chosen && !open.selectedFiles().isEmpty()) chosen = open.selectedFiles().front();
    if (result != QDialog::Accepted) {
        chosen.reset();
        legacyPath.clear();
    }
    if (QCompleter* c = open.findChild<QCompleter*>()) c->popup()->hide();
    return chosen;
}

void TForm1::BtnClick() {
    const QString caption = L1->text();
    const std::string baseName = !legacyBase_.empty() && caption == legacyCaption_
                                     ? legacyBase_
                                     : plat::PathFromUtf8(caption.toUtf8().toStdString());
    if (baseName.empty() || !plat::FileExists(plat::PathWithExtension(baseName, kDbfExt))) {
        ShowStatus(plat::Variant(win::kBadPath));
        return;
    }
    Btn->setEnabled(false);
    Btn->repaint();
    // A closing asked for during a wait is done once this handler is over.
    struct CloseAfterWait {
        TForm1& form;
        ~CloseAfterWait() {
            if (!form.closeAfterWait_) return;
            form.closeAfterWait_ = false;
            QTimer::singleShot(0, &form, [f = &form] { f->close(); });
        }
    } closeAfterWait{*this};
    BtnClickRollBack rollBack(*this);
    readOnlyReview_ = false;
    SBCodePage->clear();  // until this test has decided it
    if (CheckTable) ReleaseWithoutWriting();  // an object left from an earlier run is never reused
    recordWritten_ = false;
    testCancelled_ = false;
    progressClock_.invalidate();
    // The panel is painted at most every ProgressIntervalMs: the record
    // counts come every 1024 records and with the last one, which is as many
    // as it can show. An observer hears of every record.
    seam_.SetRecordStride(StatusObserver ? 1 : kDrawnRecordStride);

    TestResult tested;
    try {
        WaitCursor busy;
        tested = TestTable(baseName, true);
    } catch (const dbf::OpenWaitCancelled&) {
        // The operator gave the wait up: nothing was read or written.
        RollBackAfterError();
        rollBack.Dismiss();
        ShowStatus(plat::Variant(win::kWaitCancelled));
        return;
    }
    FlushStatus();
    // A file that is not a table, or one cut short while it was read, is
    // neither called sound nor reviewed: nothing is written to it.
    if (tested.unchecked == Unchecked::NotATable || tested.unchecked == Unchecked::RecordsUnread) {
        ReleaseWithoutWriting();
        ErrorList.clear();
        Btn->setEnabled(true);
        ShowStatus(plat::Variant(tested.text));
        rollBack.Dismiss();
        win::ShowErrorBox(win::FromWin(tested.text));
        return;
    }
    ShowStatus(plat::Variant(win::kCheckDone));
    SBCodePage->setText(!CheckTable ? QString()
                        : win::FromWin(CheckTable->FTextCodePage == dbf::TableCodePage::Win1251 ? win::kCodePage1251
                                                                                                 : win::kCodePage866));
    // Memo texts that could not be read: said before the review.
    const bool memoUnread = tested.unchecked == Unchecked::MemoUnreadable;
    if (memoUnread) win::ShowWarningBox(win::FromWin(tested.text));

    if (ErrorList.empty()) {
        Btn->setEnabled(true);
        // A declined header repair scanned nothing, and memo texts not read
        // were not checked: say so rather than that no errors were found.
        ShowStatus(plat::Variant(testCancelled_ ? win::kCancelled : memoUnread ? tested.text.c_str() : win::kNoErrors));
        ReleaseWithoutWriting();
        rollBack.Dismiss();
        return;
    }

    Reopen reopened = Reopen::Failed;
    if (CheckTable) {
        WaitCursor busy;
        reopened = ReopenForCorrection(baseName);
    }
    if (reopened == Reopen::Cancelled) {
        EndReview(win::kWaitCancelled);
        rollBack.Dismiss();
        return;
    }
    // A table that may only be read: its findings are shown, nothing is written.
    readOnlyReview_ = reopened == Reopen::ReadOnly;
    if (reopened == Reopen::Failed) {
        EndReview(win::kReopenFailedStatus);
        rollBack.Dismiss();
        win::ShowWarningBox(win::FromWin(win::kReopenFailed));
        return;
    }
    NFields = CheckTable->FieldCount();
    if (NFields != ErrorList.front().Cells.size()) {
        EndReview(win::kTableChangedStatus);
        rollBack.Dismiss();
        win::ShowWarningBox(win::FromWin(win::kTableChanged));
        return;
    }

    // Grid rows 1..NFields: the field names and the first entry's texts.
    SG->clearContents();
    SG->setRowCount(static_cast<int>(NFields));
    for (std::uint32_t i = 0; i < NFields; ++i) {
        auto* item = new QTableWidgetItem(win::FromWin(CheckTable->FieldName(static_cast<std::uint8_t>(i))));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SG->setItem(static_cast<int>(i), kNameColumn, item);
    }
    NextError(true);
    ShowReviewedTable(caption, plat::PathWithExtension(baseName, kDbfExt).substr(baseName.size()));
    rollBack.Dismiss();
    if (readOnlyReview_) win::ShowWarningBox(win::FromWin(win::kReadOnlyReview));
}

void TForm1::EChange() {
    // A text that cannot be stored (a table that may only be read, a memo
    // shown in part) offers no correction.
    if (!E->isReadOnly()) Button2->setEnabled(true);
}

void TForm1::Button2Click() {
    if (E->isReadOnly()) return;
    if (ErrIndex >= ErrorList.size() || ErrField >= NFields) return;
    const rars& entry = ErrorList[ErrIndex];
    if (ErrField >= entry.Cells.size()) return;
    // What the operator left as it was keeps its stored bytes; a typed
    // character is stored as itself in the table's code page. One the code
    // page cannot hold is not dropped or replaced: the correction is
    // refused, and a box names the character in full.
    dbf::StoredEdit edit = dbf::EncodeEdited(codePage_, editBase_, E->text().toStdU16String());
    if (!edit.ok) {
        const char32_t bad[] = {edit.bad};
        win::ShowWarningBox(win::FromWin(codePage_ == dbf::TableCodePage::Win1251 ? win::kNot1251 : win::kNot866) +
                            QStringLiteral("\u00AB") + QString::fromUcs4(bad, 1) + QStringLiteral("\u00BB (U+") +
                            QStringLiteral("%1").arg(static_cast<uint>(edit.bad), 4, 16, QLatin1Char('0')).toUpper() +
                            QLatin1Char(')'));
        return;
    }
    Corrections[ErrField] = std::move(edit.bytes);  // a later correction replaces an earlier (or refused) one
    Modified = true;
    FillValues(entry);
}

void TForm1::Button3Click() {
    if (P2->isVisible()) {
        Button3->setText(win::FromWin(win::kMoreCaption));
        P2->hide();
    } else {
        Button3->setText(win::FromWin(win::kLessCaption));
        P2->show();
    }
}

void TForm1::Button4Click() {
    if (!CheckTable || ErrorList.empty()) return;  // no review running
    if (NextError(false)) return;
    FinishReview();
}

void TForm1::FinishReview() {
    if (readOnlyReview_) {
        // Nothing was written: the table is let go as it was.
        readOnlyReview_ = false;
        ReleaseWithoutWriting();
        ErrorList.clear();
        Btn->setEnabled(true);
        P1->hide();
        ShowReviewedTable(QString(), std::string());
        ShowStatus(plat::Variant(win::kReadOnlyReviewDone));
        return;
    }
    // Close stamps today's date into the header and flushes the files. When
    // that fails the corrections may not be on the disk: the review ends
    // without saying it is done, and the error box shows why.
    try {
        CheckTable->Close();
    } catch (...) {
        EndReview(win::kCloseFailedStatus);
        throw;
    }
    CheckTable.reset();
    ErrorList.clear();
    Btn->setEnabled(true);
    P1->hide();
    ShowReviewedTable(QString(), std::string());
    ShowStatus(plat::Variant(win::kReviewDone));
}

// From the first faulty field shown to the end of the review; not while the
// test runs or the table is being reopened for the review.
bool TForm1::ReviewRunning() const {
    return CheckTable && CheckTable->FHandle > 0 && ErrIndex < ErrorList.size() && P1->isVisibleTo(this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // During a wait for a held table the wait is given up; the window closes
    // once the handler that waited has unwound.
    if (waiting_) {
        closeAfterWait_ = true;
        CancelWait();
        event->ignore();
        return;
    }
    if (!ReviewRunning()) {
        QWidget::closeEvent(event);
        return;
    }
    // Until the review has ended the window stays: an error box from a
    // write below leaves it open, on the review or idle.
    event->ignore();
    if (Modified && !Corrections.empty()) {
        const rars& entry = ErrorList[ErrIndex];
        switch (win::AskYesNoCancelBox(win::FromWin(win::kPendingOnClose + std::to_string(entry.RecNum) +
                                                    win::kPendingOnCloseTail))) {
            case win::Answer::Cancel:
                return;
            case win::Answer::Yes:
                try {
                    WriteBack(entry);
                } catch (...) {
                    StayAfterFailedWrite();
                    throw;  // to the error box
                }
                recordWritten_ = true;  // the operator asked for the review's end
                break;
            case win::Answer::No:
                break;
        }
        Modified = false;
        Corrections.clear();
    }
    if (recordWritten_) {
        FinishReview();
    } else {
        EndReview(std::string());  // nothing was written: the table stays as it was
    }
    event->accept();
}

// ---- the review --------------------------------------------------------------

bool TForm1::NextError(bool start) {
    Button2->setEnabled(false);
    if (ErrorList.empty()) {
        P1->hide();
        return false;
    }
    if (start) {
        ErrIndex = 0;
        ErrField = 0;
        Modified = false;
        recordWritten_ = false;
        Corrections.clear();
        storedEntry_ = nullptr;
        codePage_ = CheckTable ? CheckTable->FTextCodePage : dbf::TableCodePage::Dos866;
        FillValues(ErrorList[0]);
        P1->show();
    } else if (ErrField < std::numeric_limits<std::uint32_t>::max()) {
        ++ErrField;
    }
    for (;;) {
        const rars& entry = ErrorList[ErrIndex];
        const std::bitset<256> faulty = entry.ErrFields();
        while (ErrField < NFields && (ErrField >= faulty.size() || !faulty.test(ErrField))) ++ErrField;
        if (ErrField < NFields) break;
        // The entry is exhausted: write its record back when it was corrected.
        if (Modified) {
            try {
                WriteBack(entry);
            } catch (...) {
                StayAfterFailedWrite();
                throw;  // to the error box
            }
        }
        Modified = false;
        Corrections.clear();
        ++ErrIndex;
        if (ErrIndex >= ErrorList.size()) {
            P1->hide();
            return false;
        }
        ErrField = 0;
        FillValues(ErrorList[ErrIndex]);
    }
    ShowField();
    return true;
}

// A write-back that failed (a text the field cannot take, or a failed read
// or write) leaves the record unwritten and its corrections kept. The review
// stays on the record with the failing field shown, so that the operator can
// correct it again and go on; "далее" then writes the record anew.
void TForm1::StayAfterFailedWrite() {
    if (Corrections.empty()) return;  // Modified is set only with a correction
    if (failedField_ >= NFields || !Corrections.count(failedField_)) failedField_ = Corrections.rbegin()->first;
    ErrField = failedField_;
    ShowField();
    Button2->setEnabled(false);  // until the operator edits the text
}

void TForm1::FillValues(const rars& entry) {
    if (SG->rowCount() < static_cast<int>(NFields)) SG->setRowCount(static_cast<int>(NFields));
    for (std::uint32_t i = 0; i < NFields; ++i) {
        QString text;
        if (const auto c = Corrections.find(i); c != Corrections.end()) {
            text = win::ForDisplay(Shown(c->second));
        } else if (i < entry.Cells.size()) {
            text = win::ForDisplay(Shown(StoredText(entry, i)));
        }
        QTableWidgetItem* item = SG->item(static_cast<int>(i), kValueColumn);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            SG->setItem(static_cast<int>(i), kValueColumn, item);
        }
        item->setText(text);
    }
}

QString TForm1::Shown(std::string_view stored) const { return win::FromTable(codePage_, stored); }

// The entry's stored texts are read from the table once, when the entry is
// first shown. A field whose bytes no longer give the text the test found
// (another program changed the record since) is shown from that text, its
// letters turned back into the table's code page.
const std::string& TForm1::StoredText(const rars& entry, std::uint32_t i) {
    if (storedEntry_ != &entry) {
        storedEntry_ = &entry;
        storedTexts_.assign(entry.Cells.size(), std::string());
        bool read = false;
        if (CheckTable && entry.RecNum >= 1 && entry.RecNum <= CheckTable->FRecCount()) {
            dbf::TDBF_Data& t = *CheckTable;
            try {
                t.GoTo(entry.RecNum);
                t.ReadRecord(true, false);
                read = true;
            } catch (const plat::PlatformError&) {  // the write-back meets it again and says so
            }
        }
        // A memo is read no further than the entry keeps it.
        struct MemoLimit {
            dbf::TDBF_Data* t;
            std::size_t before;
            ~MemoLimit() {
                if (t) t->MemoTextLimit = before;
            }
        } memoLimit{CheckTable.get(), CheckTable ? CheckTable->MemoTextLimit : 0};
        if (CheckTable) CheckTable->MemoTextLimit = kKeptMemoText;
        for (std::size_t j = 0; j < storedTexts_.size(); ++j) {
            std::string text(entry.Cells.Value(j));
            if (read && j < NFields) {
                try {
                    std::string stored = CheckTable->GetStoredText(static_cast<std::uint8_t>(j));
                    std::string seen = stored;
                    dbf::ConvertRead(seen, CheckTable->CodePage);
                    if (seen == text) {
                        storedTexts_[j] = std::move(stored);
                        continue;
                    }
                } catch (const plat::PlatformError&) {
                }
            }
            dbf::ConvertStored(text, CheckTable ? CheckTable->CodePage : dbf::DefaultCodePage);
            storedTexts_[j] = std::move(text);
        }
    }
    static const std::string kNoText;
    return i < storedTexts_.size() ? storedTexts_[i] : kNoText;
}

void TForm1::CancelWait() {
    waitCancelled_ = true;
    if (waitLoop_) waitLoop_->quit();
}

void TForm1::ShowField() {
    const rars& entry = ErrorList[ErrIndex];
    static const rcell kNoCell;
    const rcell cell = ErrField < entry.Cells.size() ? entry.Cells[ErrField] : kNoCell;
    // The text as the table stores it, one byte for each of the cell's.
    static const std::string kNoText;
    const std::string& v = ErrField < entry.Cells.size() ? StoredText(entry, ErrField) : kNoText;

    ShowStatus(plat::Variant(win::kRowOfTotal + std::to_string(ErrIndex + 1) + "/" +
                             std::to_string(ErrorList.size()) + win::kSeparator + win::kFieldNo +
                             std::to_string(ErrField + 1)));
    const QTableWidgetItem* name = SG->item(static_cast<int>(ErrField), kNameColumn);
    SetAutoSizeCaption(L3, name ? name->text() : QString());

    // L2: the text the test found; when it runs past the window's edge, the
    // part around the faulty character, the whole text in the tooltip.
    const std::uint32_t p = cell.ErrPos;
    const QString value = Shown(v);
    const QString shown = win::ForDisplay(value);
    const int room = Panel3->width() - L2->x() - Scaled(kLabel2Place.left);  // the left margin, kept on the right
    const QString l2 = win::QuotedAround(shown, p >= 1 ? p - 1 : 0, L2->fontMetrics(), room);
    SetAutoSizeCaption(L2, l2);
    L2->setToolTip(l2.size() == shown.size() + 2 ? QString() : win::WrappedToolTip(shown));

    // The failing character and its stored byte; one past the end (a short
    // date) is the byte 0.
    const std::uint8_t code = p >= 1 && p <= v.size() ? static_cast<std::uint8_t>(v[p - 1]) : 0;
    const char byte = static_cast<char>(code);
    SetAutoSizeCaption(L4, Decimal(p) + QStringLiteral(" \"") +
                               win::ForDisplay(Shown(std::string_view(&byte, 1))) +
                               QStringLiteral("\" ") + win::FromWin(win::kCode) + Decimal(code));
    SetAutoSizeCaption(L5, Decimal(entry.RecNum));

    // The edit shows the field's correction when it has one (after a refused
    // write-back), else the text the test found.
    // A memo text kept only in part cannot be corrected here: storing the
    // part would cut the memo.
    const bool memo = ErrField < CheckTable->FFields.Items.size() &&
                      CheckTable->FFields.Items[ErrField].FieldType == kTypeMemo;
    const bool cut = memo && v.size() >= kKeptMemoText;
    E->setReadOnly(readOnlyReview_ || cut);
    const auto corrected = Corrections.find(ErrField);
    editBase_ = corrected != Corrections.end() ? corrected->second : v;
    LimitEditToField(value);
    E->setText(Shown(editBase_));
    E->setFocus();
    PlaceCursorAtFault(p);
    if (cut && !readOnlyReview_) win::ShowWarningBox(win::FromWin(win::kMemoCut));
}

// The whole text is selected, with the cursor at its start, when the faulty
// character is then in view. In a longer text (a memo) the cursor stands at
// the faulty character, which is selected and scrolled into view with some
// text after it, so that the operator sees what the test found.
void TForm1::PlaceCursorAtFault(std::uint32_t errPos) {
    const QString text = E->text();
    const int n = static_cast<int>(text.size());
    const int at = std::clamp(static_cast<int>(errPos) - 1, 0, n);
    const QFontMetrics fm = E->fontMetrics();
    const int room = E->contentsRect().width() - Scaled(kEditMargins);
    if (fm.horizontalAdvance(text.left(at + 1)) < room) {
        E->setSelection(n, -n);
        return;
    }
    // The edit scrolls lazily, when it paints, to keep its cursor in view:
    // paint it once with the cursor a little past the fault, then select the
    // faulty character (the cursor after it stays in view).
    E->setCursorPosition(std::min(n, at + kContextAfterFault));
    E->repaint();
    E->setSelection(at, at < n ? 1 : 0);
}

// Writes a corrected record back: the record is read as the file holds it
// now and only the fields the operator corrected are stored into it, so
// every other byte stays as it is (another program may have changed them
// since the test); the record keeps its status byte.
void TForm1::WriteBack(const rars& entry) {
    dbf::TDBF_Data& t = *CheckTable;
    failedField_ = NFields;
    if (entry.RecNum < 1 || entry.RecNum > t.FRecCount()) {
        throw win::WindowError(win::kRecordMissing + std::to_string(entry.RecNum));
    }
    if (Corrections.empty()) return;
    t.GoTo(entry.RecNum);
    t.AsText = true;
    t.ReadRecord(true, false);

    // Memo texts go to the .dbt during SetValue itself; store them last, so
    // that a text another field rejects stops the write-back before the memo
    // file is touched.
    // A correction that gives the bytes the field holds now is left out:
    // nothing was to change there.
    std::vector<std::uint32_t> order;
    for (const auto& [i, bytes] : Corrections) {
        if (i >= NFields) continue;
        if (t.GetStoredText(static_cast<std::uint8_t>(i)) != bytes) order.push_back(i);
    }
    if (order.empty()) return;
    const dbf::TDBF_Fields fields = t.GetFields();
    std::stable_partition(order.begin(), order.end(), [&](std::uint32_t i) {
        return dbf::FieldInfo(fields, static_cast<std::uint8_t>(i)).FieldType != kTypeMemo;
    });
    for (std::uint32_t i : order) {
        failedField_ = i;
        t.SetStoredText(static_cast<std::uint8_t>(i), Corrections.at(i));
    }
    failedField_ = NFields;
    t.WriteRecord(true, false);
    recordWritten_ = true;
}

// Opens CheckTable for reading and writing: single attempts, with a pause
// between them, until ReopenWaitMs have passed or the operator gives the
// wait up. A table with memo fields counts as open only together with its
// memo file. A table that may only be read is not waited for.
TForm1::Reopen TForm1::ReopenForCorrection(const std::string& baseName) {
    dbf::TDBF_Data& t = *CheckTable;
    const bool needMemo = HasMemoField(t) && plat::FileExists(plat::PathWithExtension(baseName, kDbtExt));
    QElapsedTimer clock;
    clock.start();
    qint64 shownSeconds = -1;
    struct EndWait {
        TForm1& form;
        ~EndWait() { form.LeaveWait(); }
    } endWait{*this};
    for (;;) {
        if (t.OpenTable(baseName, kReadWrite, dbf::kRetryOnce, true, true) && (!needMemo || t.FMemoHandle > 0))
            return Reopen::Opened;
        const bool readOnly = t.FTableFailure == plat::OpenFailure::ReadOnly ||
                              (t.FHandle > 0 && needMemo && t.FMemoFailure == plat::OpenFailure::ReadOnly);
        // Let go of whatever the attempt opened, without writing.
        t.CloseWithoutWriting();
        if (readOnly) return Reopen::ReadOnly;
        const qint64 left = ReopenWaitMs - clock.elapsed();
        if (left <= 0) return Reopen::Failed;
        const qint64 seconds = (left + kMsPerSecond - 1) / kMsPerSecond;
        if (seconds != shownSeconds) {
            shownSeconds = seconds;
            ShowStatus(plat::Variant::FromInt(seconds), win::kReopenWait);
            SBPanel0->repaint();
        }
        if (!WaitStep(static_cast<std::uint32_t>(std::min<qint64>(ReopenPauseMs, left)))) return Reopen::Cancelled;
    }
}

// Ends a review that cannot go on, without writing anything.
void TForm1::EndReview(const std::string& status) {
    readOnlyReview_ = false;
    ReleaseWithoutWriting();
    ErrorList.clear();
    NFields = 0;
    P1->hide();
    Btn->setEnabled(true);
    ShowReviewedTable(QString(), std::string());
    ShowStatus(plat::Variant(status));
}

// "Тестирование и исправление БД — name.dbf", while L1 may name another
// table. The file name alone: a folder too makes the title longer than the
// window's title bar, and a window manager that cuts titles in the middle
// would then cut the name.
void TForm1::ShowReviewedTable(const QString& caption, const std::string& ext) {
    QString title = win::FromWin(win::kTitle);
    if (!caption.isEmpty())
        title += win::FromWin(win::kTitleSeparator) + QFileInfo(caption + QString::fromLocal8Bit(ext)).fileName();
    setWindowTitle(title);
}

// C fields hold Len characters, and so do the text forms of N, D and L
// fields in the standard layout; the extended layout stores its numbers,
// dates and logicals in binary, whose texts have no such bound, and a memo
// none at all. The edit never cuts the text it is given.
void TForm1::LimitEditToField(const QString& shown) {
    int limit = std::numeric_limits<int>::max();
    if (CheckTable && ErrField < CheckTable->FFields.Items.size()) {
        const dbf::TDBF_FieldRec& f = CheckTable->FFields.Items[ErrField];
        const bool text = f.FieldType == dbf::kTypeChar ||
                          (!CheckTable->FExtended && (f.FieldType == dbf::kTypeNumeric || f.FieldType == dbf::kTypeDate ||
                                                      f.FieldType == dbf::kTypeLogical));
        if (text) limit = std::max<int>(f.Len, static_cast<int>(shown.size()));
    }
    E->setMaxLength(limit);
}

void TForm1::ReleaseWithoutWriting() {
    if (!CheckTable) return;
    CheckTable->CloseWithoutWriting();
    CheckTable.reset();
}

void TForm1::RollBackAfterError() {
    readOnlyReview_ = false;
    FlushStatus();
    ShowReviewedTable(QString(), std::string());
    ReleaseWithoutWriting();
    ErrorList.clear();
    NFields = 0;
    P1->hide();
    Btn->setEnabled(true);
}
