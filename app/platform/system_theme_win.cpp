#include "system_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <windows.h>

namespace orv {

namespace {

// Windows keeps the apps' choice in the user's personalisation settings: 0 is dark, and a
// system without the value (before Windows 10) is light.
bool appsUseDark() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

// The shell tells every top-level window of a new choice with a settings change named
// "ImmersiveColorScheme"; the program's windows are Qt's, so the message is seen in Qt's filter.
class PersonalizeTheme final : public SystemTheme, public QAbstractNativeEventFilter {
public:
    PersonalizeTheme() : dark_(appsUseDark()) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }
    ~PersonalizeTheme() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool prefersDark() const override { return dark_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE || msg->lParam == 0 ||
            lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorScheme") != 0)
            return false;
        const bool dark = appsUseDark();
        if (dark != dark_) {
            dark_ = dark;
            emit changed();
        }
        return false;
    }

private:
    bool dark_;
};

} // namespace

std::unique_ptr<SystemTheme> readSystemTheme() {
    return std::make_unique<PersonalizeTheme>();
}

} // namespace orv
