/*
 * Runs an address-range device search: setupUi builds the input bar and the table, and the
 * constructor ties a CheckBoxTableModel and its sort proxy to that table and wires up the Query
 * button and the engine's end signal. A query must pass CheckRange; it then marks the page busy,
 * clears the list and starts the engine. The end of the search comes back as a posted
 * kSearchEndedEvent, on which customEvent loads the found devices and ends the busy state. The
 * filter setters translate the tool bar's choice into model and proxy settings.
 */
#include "window/ExtranetsearchFrame.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceTableKind.h"
#include "core/search/LanSearchEngine.h"
#include "core/search/SearchRules.h"
#include "ui/BaseDialog.h"
#include "ui/DeviceWebPage.h"
#include "ui/InputRules.h"
#include "ui/KQMessageBox.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cstring>

namespace {

// The most characters each address field accepts; whether the text is an address is still decided
// by CheckAddressRange.
constexpr int kExtranetEditLimit = 16;
constexpr int kExtranetWarningTitleText = 6;
constexpr int kStartLabelText = 45;
constexpr int kStopLabelText = 160;
constexpr int kExtranetQueryText = 10;

}  // namespace

// Builds the page top to bottom: a sunken rule, an input bar with the start and stop label-edit
// pairs and the Query button, then the device table taking the remaining height. Every widget gets
// page or inputFrame as parent, so Qt deletes it with the page and not with this struct.
void Ui_ExtranetsearchFrame::setupUi(QFrame* page)
{
    page->resize(826, 404);
    auto* verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    auto* line = new QFrame(page);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    verticalLayout->addWidget(line);

    auto* inputFrame = new QFrame(page);
    inputFrame->setObjectName("m_pInputIPFrame");
    inputFrame->setFrameShape(QFrame::StyledPanel);
    inputFrame->setFrameShadow(QFrame::Raised);
    auto* horizontalLayout_2 = new QHBoxLayout(inputFrame);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName("horizontalLayout");

    // Labels may grow from 60 to 120 pixels wide to fit translated text but stay 25 high, the
    // height of the edits and the button.
    auto makeLabel = [&](const char* name) {
        auto* label = new QLabel(inputFrame);
        label->setObjectName(name);
        label->setMinimumSize(60, 25);
        label->setMaximumSize(120, 25);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    auto makeEdit = [&](const char* name) {
        auto* edit = new QLineEdit(inputFrame);
        edit->setObjectName(name);
        edit->setFixedSize(100, 25);
        return edit;
    };
    m_pLabelStaIP = makeLabel("m_pLabelStaIP");
    m_pEditStaIP = makeEdit("m_pEditStaIP");
    m_pLabelEndIP = makeLabel("m_pLabelEndIP");
    m_pEditEndIP = makeEdit("m_pEditEndIP");
    horizontalLayout->addWidget(m_pLabelStaIP);
    horizontalLayout->addWidget(m_pEditStaIP);
    horizontalLayout->addWidget(m_pLabelEndIP);
    horizontalLayout->addWidget(m_pEditEndIP);
    horizontalLayout_2->addLayout(horizontalLayout);
    horizontalLayout_2->addItem(
        new QSpacerItem(356, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnQuery = new QPushButton(inputFrame);
    m_pBtnQuery->setObjectName("m_pBtnQuery");
    m_pBtnQuery->setFixedSize(75, 25);
    horizontalLayout_2->addWidget(m_pBtnQuery);
    verticalLayout->addWidget(inputFrame);

    m_pDeviceTableView = new CheckBoxTableView(page);
    m_pDeviceTableView->setObjectName("m_pDeviceTableView");
    verticalLayout->addWidget(m_pDeviceTableView);
}

ExtranetsearchFrame::ExtranetsearchFrame(QWidget* parent)
    : QFrame(parent), m_pUi(new Ui_ExtranetsearchFrame), m_engine(new LanSearchEngine)
{
    setObjectName("ExtranetsearchFrame");
    m_pUi->setupUi(this);
    for (QLineEdit* edit : {m_pUi->m_pEditStaIP, m_pUi->m_pEditEndIP}) {
        edit->clear();
        edit->setMaxLength(kExtranetEditLimit);
    }

    // The https check handling receives the model's sort proxy, not the model itself; its column 2
    // is the place kHttpsColumn names.
    m_pModel = new CheckBoxTableModel(m_pUi->m_pDeviceTableView, TableExtranetSearch, 0);
    m_pUi->m_pDeviceTableView->SetHttpsCheckModel(m_pModel->SortProxy(), 0, 2);
    CheckBoxTableView* view = m_pUi->m_pDeviceTableView;
    // Fixed starting widths: column 0 at 80, column 2 at 90, columns 3 to 5 at 155, column 6 at
    // 145 and columns 7 to 11 at 120; column 1, the address link, keeps the view's default width.
    view->setColumnWidth(0, 80);
    view->setColumnWidth(2, 90);
    for (int column = 3; column <= 5; ++column) {
        view->setColumnWidth(column, 155);
    }
    view->setColumnWidth(6, 145);
    for (int column = 7; column <= 11; ++column) {
        view->setColumnWidth(column, 120);
    }

    connect(view, &QAbstractItemView::clicked, this, &ExtranetsearchFrame::onClickTableView);
    connect(m_pUi->m_pBtnQuery, &QPushButton::clicked, this,
            &ExtranetsearchFrame::SearchExtranetDevice);
    // The engine's end becomes the page's own end event.
    connect(m_engine.get(), &LanSearchEngine::searchEnded, this, [this] {
        // Posting queues the work, so the model update and SetBusy(false) run later from the event
        // loop in customEvent rather than inside the engine's signal emission.
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kSearchEndedEvent)));
    });
    RetranslateUi();
}

ExtranetsearchFrame::~ExtranetsearchFrame()
{
    // Closes the running search's token first: later deliveries are dropped.
    m_engine.reset();
    // Only the struct is freed here; its widgets are children of this frame and go with it.
    delete m_pUi;
}

void ExtranetsearchFrame::RetranslateUi()
{
    // Registration happens on every call, including the calls customEvent makes on language and
    // protocol changes.
    KQAppSetting::Instance()->AddListener(this);
    m_pUi->m_pLabelStaIP->setText(KQAppSetting::GetText(kStartLabelText));
    m_pUi->m_pLabelEndIP->setText(KQAppSetting::GetText(kStopLabelText));
    m_pUi->m_pBtnQuery->setText(KQAppSetting::GetText(kExtranetQueryText));
}

bool ExtranetsearchFrame::CheckRange()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    // The largest range the chosen road allows. SearchExtranetDevice makes the same road choice
    // again, so the check and the sweep agree as long as the settings stay unchanged.
    const uint32_t limit =
        RangeAddressLimit(ChooseRangeRoad(settings->EditionId(), settings->DeviceProtocol()));
    const InputVerdict verdict =
        CheckAddressRange(m_pUi->m_pEditStaIP->text(), m_pUi->m_pEditEndIP->text(), limit);
    if (verdict.IsValid()) {
        return true;
    }
    // The verdict names the text to show; only the too-large text has a placeholder, which
    // QString::arg fills with the limit.
    QString message = KQAppSetting::GetText(verdict.text);
    if (verdict.text == kRangeTooLargeText) {
        message = message.arg(limit);
    }
    // The field to fix is the stop edit when the verdict names it, and the start edit in every
    // other case.
    QLineEdit* field =
        verdict.field == InputField::RangeStop ? m_pUi->m_pEditEndIP : m_pUi->m_pEditStaIP;
    auto* box =
        new KQMessageBox(message, nullptr, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(kExtranetWarningTitleText), this);
    // exec blocks until the warning closes; focus and selection are set afterwards so that they
    // land in the field and not on the dialog.
    dialog.exec();
    field->setFocus();
    field->selectAll();
    return false;
}

// The only place m_searching changes: the flag guards SearchExtranetDevice, the Query button is
// disabled alongside it, and the tool bar is told through HoldOrBroadcast.
void ExtranetsearchFrame::SetBusy(bool busy)
{
    m_searching = busy;
    m_pUi->m_pBtnQuery->setEnabled(!busy);
    ToolBarFrame::HoldOrBroadcast(m_pToolBar, this, busy);
}

void ExtranetsearchFrame::SearchExtranetDevice()
{
    if (m_searching || !CheckRange()) {
        return;  // nothing sent; the last result stays
    }
    // Busy is set before the list is cleared and the engine started, so no second query can begin
    // before this one ends.
    SetBusy(true);
    m_pModel->Clear();
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_engine->StartRange(ChooseRangeRoad(settings->EditionId(), settings->DeviceProtocol()),
                         m_pUi->m_pEditStaIP->text(), m_pUi->m_pEditEndIP->text());
}

void ExtranetsearchFrame::customEvent(QEvent* event)
{
    switch (int(event->type())) {
    case kSearchEndedEvent:
        // The engine's whole result replaces the list at once; then the busy state ends and the
        // Query button comes back.
        m_pModel->SetDevices(m_engine->FoundDevices());
        SetBusy(false);
        break;
    case KQAppSetting::LanguageChangedEvent:
    case KQAppSetting::ProtocolChangedEvent: RetranslateUi(); break;
    default: QFrame::customEvent(event); break;
    }
}

void ExtranetsearchFrame::onClickTableView(const QModelIndex& index)
{
    // Only column 1, the place kAddressColumn names, opens a web page; clicks in any other column
    // are ignored.
    if (index.column() != 1) {
        return;
    }
    DeviceInfo* device = m_pModel->DeviceAt(index);
    if (!device) {
        return;
    }
    // A checked https box opens port 443 over https; otherwise the web port from the device's
    // search reply is used.
    const bool https = device->HttpsCheckState() == Qt::Checked;
    // Refuses any text that is no address: a crafted reply opens nothing.
    OpenDeviceWebPage(device->GetIP(), https ? 443 : device->SearchInfo().nWebPort, https);
}

void ExtranetsearchFrame::SetFilterColumn(int column)
{
    if (!m_pModel) {
        return;
    }
    const int edition = KQAppSetting::Instance()->EditionId();
    // The tool bar's column is mapped to a model column for this edition, and that one to the
    // proxy's column. An unchanged model column or a missing proxy leaves the filter as it is.
    const int modelColumn = RangeFilterModelColumn(edition, column);
    QSortFilterProxyModel* proxy = m_pModel->SortProxy();
    if (modelColumn == m_pModel->FilterColumn() || !proxy) {
        return;
    }
    m_pModel->SetFilterColumn(modelColumn);
    proxy->setFilterKeyColumn(SearchFilterProxyColumn(edition, modelColumn));
}

void ExtranetsearchFrame::SetFilterText(const QString& text)
{
    // Unchanged text does nothing; otherwise the text is stored in the model and then applied to
    // the proxy.
    if (!m_pModel || text == m_pModel->FilterText()) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pModel->SortProxy();
    if (!proxy) {
        return;
    }
    m_pModel->SetFilterText(text);
    // The text is used as a case-insensitive regular expression, not literally: "1.2" also matches
    // "132", since the dot stands for any character.
    proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
}
