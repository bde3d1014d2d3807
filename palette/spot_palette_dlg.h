// CSpotPaletteDlg: the floating palette, built from dialog template 105.
//
// It shows the separation list (top) and the process list (bottom,
// "Convert to Process") with their lines, the mode combo of whole-table
// commands, "Total Seps =", and four swatches with the cyan, magenta,
// yellow and black percentages of the selected record. It owns no colour
// data: every change goes through the spot table, which calls back into
// the palette's operations (palette/palette.h), which reach the lists
// only through the dialog.
//
// The dialog wires its controls: the lists and the buttons know nothing of
// it, and say what happened through their signals, which it connects.
//
// One palette exists at most, as gPalette; PaletteShow makes it and wraps
// it as a floating host window. Closing only hides it.
#pragma once

#include <QWidget>
#include <utility>

#include "resources/dialog105.h"
#include "table/spot_undo.h"

class CColorSwatch;
class CSeparationListBox;
class CSpotListBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class CSpotPaletteDlg : public QWidget {
public:
    // The dialog with its controls, laid out from the template in dialog
    // units of the palette's font; not yet initialised.
    CSpotPaletteDlg();
    ~CSpotPaletteDlg() override;
    CSpotPaletteDlg(const CSpotPaletteDlg&) = delete;
    CSpotPaletteDlg& operator=(const CSpotPaletteDlg&) = delete;

    // The dialog's initialisation: the lines of both lists, the process
    // parents as displayCmyk says, the scan of the front document, the
    // columns from the headings, and the combo on item 2.
    void InitDialog();

    // ---- Selection ----
    // Makes (list, index) the palette selection; a null list selects
    // nothing. The swatches follow.
    void SelectLine(CSpotListBox* list, int index);
    void ClearSelection();
    CSpotListBox* SelectedList() const { return m_pSelectedList; }
    int SelectedIndex() const { return m_nSelectedIndex; }
    CSpotListBox* OtherList(const CSpotListBox* list) const;
    // Writes the selection's ink percentages on the swatches.
    void UpdateSwatches();

    // ---- The operator's steps ----
    // Runs `op`, one of the operator's operations on the table, as one
    // step of the front document's undo history, and says in the host's
    // status bar what it merged.
    template <class Op>
    void Step(Op&& op) {
        SpotTableState_t before;
        const bool captured = spotTableCapture(&before);
        op();
        if (captured) EndStep(std::move(before));
    }
    // Undoes (redo: redoes) one step; false when there was none.
    bool Undo(bool redo);

    // ---- What the table's refresh operations reach ----
    // "Total Seps =" from the counters, item 2 of the combo for displayCmyk,
    // and the combo's item into m_nMode.
    bool UpdateSepCount();
    // One blank line at `index` of the top list (top) or the bottom list;
    // an index outside 0 .. count-1 appends.
    void InsertLine(int index, bool top);
    // Deletes one line; outside 0 .. count-1 the last one; an empty list is
    // left alone.
    void DeleteLine(int index, bool top);
    // Rebuilds the top list's lines, and unless topOnly the bottom list's.
    void RefillLists(bool topOnly);
    // Repaints the top list at once.
    void RedrawSeparations();
    // The selection's line when it is in the asked list (top: the top
    // list), with the record shown there (null past the end); else -1 and
    // null.
    int SelectedLineIn(bool top, SpotNode_t** node) const;
    // While held (a scan adds its lines one at a time), the lists' scroll
    // ranges and heights wait for the release.
    void HoldLines(bool hold);

    bool IsOpen() const { return m_bOpen; }
    void SetOpen(bool open) { m_bOpen = open; }

    // ---- Controls ----
    CSeparationListBox* TopList() const { return m_pTopList; }
    CSpotListBox* BottomList() const { return m_pBottomList; }
    QComboBox* ModeCombo() const { return m_pModeCombo; }
    QLabel* CountText() const { return m_pCount; }
    // 0 cyan, 1 magenta, 2 yellow, 3 black.
    CColorSwatch* Swatch(int ink) const { return m_pSwatch[ink]; }
    int Mode() const { return m_nMode; }
    // The control of dialog item `id`, or null.
    QWidget* Item(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A click on the palette's ground or a label commits an open edit, as
    // a click on a control does by taking the focus.
    void mousePressEvent(QMouseEvent* event) override;
    // Keeps the wheel and the keys off the closed mode combo.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndStep(SpotTableState_t&& before);
    // Runs the combo's command `index` unless it is refused.
    void RunMode(int index);
    // Item 2 reads "Hide CMYK" while the process parents are shown.
    void SetCmykItem();
    // The arrangement for the present size, from the template's.
    void LayOutForSize();
    // The lists' heights and the title between them, for the size last
    // laid out and the lines they show.
    void LayOutLists();
    // Connects a list's signals and gives it the list across and the step
    // runner.
    void WireList(CSpotListBox* list);
    // The list's current line has changed under the user's hand.
    void ListSelectionChanged(CSpotListBox* list);
    // The list's lines were inserted, deleted or rebuilt: a selection in it
    // follows the list's current line, or is cleared with it.
    void ListLinesChanged(CSpotListBox* list);
    CSpotListBox* ListFor(bool top) const;

    QLabel* m_pHeading[3] = {};
    const char* m_szHeadingWord[3] = {};
    QComboBox* m_pModeCombo = nullptr;
    QFrame* m_pCountFrame = nullptr;
    QLabel* m_pCountLabel = nullptr;
    QLabel* m_pCount = nullptr;
    QPushButton* m_pBrowse = nullptr;
    int m_nMode = 2;
    CSeparationListBox* m_pTopList = nullptr;
    CSpotListBox* m_pBottomList = nullptr;
    CSpotListBox* m_pSelectedList = nullptr;
    int m_nSelectedIndex = -1;
    CColorSwatch* m_pSwatch[4] = {};
    // The template's client size and the places of what a resize moves.
    QSize m_szTemplate;
    QRect m_rcTopList, m_rcBottomList;
    QPoint m_ptSwatch[4], m_ptCountLabel, m_ptCount, m_ptCountFrame, m_ptProcessTitle;
    QLabel* m_pProcessTitle = nullptr;  // "Convert to Process"
    // The size the controls were last arranged for.
    QSize m_szLaidOut;
    bool m_bLinesHeld = false;
    bool m_bOpen = false;
};
