#pragma once

// The restore-defaults page's group chooser: a modal dialog that offers one of two group sets
// (media groups for the network SDK's reset, HTTP groups for the JSON interface's), with the
// network group's two choices (all but the address settings, or everything). The caller runs it
// with exec, reads whether it was confirmed and the flags of its set, then deletes it. Cancel,
// Escape and the window's close button all leave it unconfirmed.

#include <QDialog>

#include <array>

class Ui_DefaultSelection;

class DefaultSelection : public QDialog
{
    Q_OBJECT

public:
    enum Kind { MediaGroups = 0, HttpGroups = 1 };

    // The media result flags, in this order.
    enum MediaFlag {
        MediaDisplay,
        MediaRecord,
        MediaAdvanced,
        MediaIntelligent,
        MediaNetwork,
        MediaDevice,
        MediaSystem,
        MediaExceptNetwork,
        MediaPairing,
        MediaAlarm,
        MediaAllNetwork,
        MediaFlagCount
    };
    // The HTTP result flags, in this order.
    enum HttpFlag {
        HttpChannel,
        HttpRecord,
        HttpAlarm,
        HttpNetwork,
        HttpDevice,
        HttpSystem,
        HttpAi,
        HttpEvent,
        HttpExceptNetwork,
        HttpAllNetwork,
        HttpFlagCount
    };
    using MediaFlags = std::array<bool, MediaFlagCount>;
    using HttpFlags = std::array<bool, HttpFlagCount>;

    DefaultSelection(QWidget* parent, int kind);
    ~DefaultSelection() override;

    bool IsConfirmed() const { return m_confirmed; }
    int Kind() const { return m_kind; }
    const MediaFlags& Media() const { return m_media; }
    const HttpFlags& Http() const { return m_http; }
    Ui_DefaultSelection* Form() const { return m_pUi; }

public slots:
    void OnClickConfirm();
    void OnClickExcept();
    void OnClickAll();
    void OnClickNetwork();
    void OnClickHttpNetwork();
    void OnClickCancel();
    void OnClickMediaSelectAll();
    void OnClickHttpSelectAll();

private:
    void InitDialog();
    void RetranslateUi();
    void SetMediaGroupsEnabled(bool enabled);
    void SetHttpGroupsEnabled(bool enabled);
    // The radios follow the network box of the set: offered (neither chosen) while it is
    // checked, hidden otherwise.
    void FollowNetworkBox(bool networkChecked);

    Ui_DefaultSelection* m_pUi;
    bool m_confirmed = false;
    int m_kind;
    MediaFlags m_media{};
    HttpFlags m_http{};
};
