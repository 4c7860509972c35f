// A change of the user's standing on the server, applied to one session.
#include "UpdatePrivilegeHandler.h"

#include <stdexcept>

#include "UserStanding.h"

namespace {

const char kSource[] = "update-privilege-handler";

}  // namespace

// The caller owns the returned handler. The context is handed over only if this handler has one,
// so a handler that was not given a context yet can be cloned too.
EventHandler* UpdatePrivilegeHandler::Clone()
{
    UpdatePrivilegeHandler* copy = new UpdatePrivilegeHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

UserUpdateEvent& UpdatePrivilegeHandler::Event()
{
    UserUpdateEvent* event = dynamic_cast<UserUpdateEvent*>(GetContext().GetEvent().GetEvent());
    // The dispatcher makes this handler for user update events only.
    if (event == nullptr)
        throw std::logic_error("privilege update handler given another event");
    return *event;
}

// Each key is optional, and an absent one leaves the stored value alone. The results of the three
// stores do not decide the outcome; only a negative code from the profile reload is returned.
int UpdatePrivilegeHandler::Handle()
{
    const PObject& content = Event().GetContent();
    UserStanding standing(*this, kSource);
    if (content.hasMember("is_admin"))
        standing.StoreAdmin(content["is_admin"]);
    if (content.hasMember("uid"))
        standing.StoreUid(content["uid"]);
    if (content.hasMember("group_set"))
        standing.StoreGroupSet(content["group_set"]);
    if (IsProfileChanged()) {
        const int rc = ReloadProfile();
        if (rc < 0)
            return rc;
    }
    return 0;
}

// Joins the hashes in the order LoadedHashText uses: the user and view profiles sorted together,
// then the session profiles. With user b, view a and session c the text is abc. Another order here
// would report a change at every event.
bool UpdatePrivilegeHandler::IsProfileChanged()
{
    const PObject& content = Event().GetContent();
    const auto list = [&content](const char* key) { return content.hasMember(key) ? &content[key] : nullptr; };
    const std::string server = UserStanding::HashGroup({list("user_profiles"), list("view_profiles")}) +
                               UserStanding::HashGroup({list("session_profiles")});
    return UserStanding(*this, kSource).ProfilesDiffer(server);
}

int UpdatePrivilegeHandler::ReloadProfile()
{
    return UserStanding(*this, kSource).ReloadProfile();
}
