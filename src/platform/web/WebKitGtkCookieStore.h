#pragma once

#include "platform/web/CookieStore.h"
#include "platform/web/GObjectHandle.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace vz::web {

// The cookie store of a WebKitGTK network session. Completions come back through GLib's
// main context, and still run when the store is gone by then.
class WebKitGtkCookieStore final : public CookieStore {
public:
    explicit WebKitGtkCookieStore(WebKitCookieManager* manager);

    void get_all_cookies(CookiesCompletion completion) override;
    void set_cookie(const HttpCookie& cookie, Completion completion = {}) override;
    void delete_cookie(const HttpCookie& cookie, Completion completion = {}) override;

private:
    GObjectHandle<WebKitCookieManager> m_manager;
};

} // namespace vz::web
