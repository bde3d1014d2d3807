// CColorBrowserDlg: the colour browser window, built from dialog template
// 111.
//
// "Browse Criteria": the name list ("Any Spot color", then the spot names
// of the table), "Find" and "Pick Color". "Color Information": the name
// and value texts of the colour shown and its swatch. The window owns no
// state of its own beyond its two text fields; the browser's operations
// (browser/browser.h) drive it. At most one exists.
#pragma once

#include <QWidget>
#include <string>

#include "resources/dialog111.h"

// The texts while no colour is shown.
constexpr char kBrowserNoName[] = " ??? ";
constexpr char kBrowserNoValue[] = "None";

class CColorSwatch;
class QComboBox;
class QLabel;
class QPushButton;

class CColorBrowserDlg : public QWidget {
public:
    // The window; while it exists, a pick shows the element picked
    // (PickToolSetPicked).
    CColorBrowserDlg();
    // Forgets the process-wide pointer to the browser; a pick is then only
    // recorded.
    ~CColorBrowserDlg() override;
    CColorBrowserDlg(const CColorBrowserDlg&) = delete;
    CColorBrowserDlg& operator=(const CColorBrowserDlg&) = delete;

    // The text fields into controls 1039 (name) and 1040 (value).
    void LoadTexts();
    // Refills the name list: "Any Spot color", then each spot name of the
    // separation list and then the process list whose page lies in the
    // front document, the four process names left out.
    void FillNames();
    // The texts and the swatch colour from the current colour record; the
    // swatch is repainted at once when the name changes.
    void UpdateTexts();

    QComboBox* NameList() const { return m_pNameList; }
    QPushButton* FindButton() const { return m_pFind; }
    QPushButton* PickButton() const { return m_pPick; }
    CColorSwatch* Swatch() const { return m_pSwatch; }
    // The control of dialog item `id`, or null.
    QWidget* Item(int id) const;

    std::string m_strValue = kBrowserNoValue;
    std::string m_strName = kBrowserNoName;

private:
    // The name list's selection changed under the user's hand.
    void ChooseName(int index);

    QComboBox* m_pNameList = nullptr;
    QPushButton* m_pFind = nullptr;
    QPushButton* m_pPick = nullptr;
    CColorSwatch* m_pSwatch = nullptr;
    QLabel* m_pNameText = nullptr;
    QLabel* m_pValueText = nullptr;
};

// The browser window while it exists, else null.
extern CColorBrowserDlg* gBrowserDlg;
