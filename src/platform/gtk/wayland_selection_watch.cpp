/*
 * Tells whether the compositor's current selection offers a given type by keeping a second data
 * device on GTK's connection, whose events go to a private queue. Each new offer is recorded with
 * the types it announces. When the device names the selection, that offer's types are copied and
 * every recorded offer is destroyed, so only the type list outlives the event. Offers for drags
 * that enter are destroyed at once. selection_offers() does a round trip on the private queue
 * before looking up the type.
 */
#include "platform/gtk/wayland_selection_watch.hpp"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace mv::platform {
namespace {

// The offers of one data device: each announces its types before the
// device says what it is for (the selection, or a drag that enters).
class DataDeviceWatch final : public WaylandSelectionWatch {
public:
    // The first round trip brings the registry globals so the manager can be bound. The second
    // brings the device's first selection event, so selection_types_ starts from what the
    // compositor holds now.
    DataDeviceWatch(wl_display* display, wl_seat* seat) : display_(display), seat_(seat) {
        queue_ = wl_display_create_queue(display_);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
        registry_ = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        wl_display_roundtrip_queue(display_, queue_);
        // Without a manager, device_ stays null, usable() is false, and create() drops the watch.
        if (manager_ == nullptr) return;
        device_ = wl_data_device_manager_get_data_device(manager_, seat_);
        wl_data_device_add_listener(device_, &kDeviceListener, this);
        wl_display_roundtrip_queue(display_, queue_);
    }

    // Leftover offers are destroyed before the device. flush sends the destroy requests before the
    // queue itself is destroyed.
    ~DataDeviceWatch() override {
        for (auto& [offer, types] : offers_) wl_data_offer_destroy(offer);
        if (device_ != nullptr) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device_)) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
                wl_data_device_release(device_);
            else
                wl_data_device_destroy(device_);
        }
        if (manager_ != nullptr) wl_data_device_manager_destroy(manager_);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    bool usable() const { return device_ != nullptr; }

    bool selection_offers(const std::string& marker) override {
        // A round trip makes the compositor handle every earlier request on the connection, GTK's
        // own selection request included, before the answer is read. On a connection error it
        // answers false rather than read old types.
        if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
        return std::find(selection_types_.begin(), selection_types_.end(), marker) != selection_types_.end();
    }

private:
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
        auto* self = static_cast<DataDeviceWatch*>(data);
        // Only the first manager is bound. Its version is capped at 3, the newest whose events the
        // listener tables here cover.
        if (self->manager_ != nullptr || std::strcmp(interface, wl_data_device_manager_interface.name) != 0) return;
        self->manager_ = static_cast<wl_data_device_manager*>(
            wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<std::uint32_t>(version, 3)));
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    static void on_data_offer(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<DataDeviceWatch*>(data);
        // operator[] records the offer with no types; its type events follow and fill the list.
        self->offers_[offer];
        wl_data_offer_add_listener(offer, &kOfferListener, self);
    }
    static void on_offer_type(void* data, wl_data_offer* offer, const char* type) {
        auto* self = static_cast<DataDeviceWatch*>(data);
        auto found = self->offers_.find(offer);
        // Type events for an offer no longer recorded are dropped.
        if (found != self->offers_.end()) found->second.emplace_back(type);
    }
    static void on_source_actions(void*, wl_data_offer*, std::uint32_t) {}
    static void on_action(void*, wl_data_offer*, std::uint32_t) {}

    // A drag's offer is of no interest: it is let go at once.
    static void on_enter(void* data, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                         wl_data_offer* offer) {
        static_cast<DataDeviceWatch*>(data)->forget(offer);
    }
    static void on_leave(void*, wl_data_device*) {}
    static void on_motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void on_drop(void*, wl_data_device*) {}

    // A null offer means the clipboard is empty, and an unrecorded one gives no types; either way
    // the list is left cleared.
    static void on_selection(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* self = static_cast<DataDeviceWatch*>(data);
        self->selection_types_.clear();
        if (offer != nullptr) {
            auto found = self->offers_.find(offer);
            if (found != self->offers_.end()) self->selection_types_ = found->second;
        }
        // Only the types are kept: every offer is let go.
        std::vector<wl_data_offer*> all;
        for (auto& [kept, types] : self->offers_) all.push_back(kept);
        for (auto* kept : all) self->forget(kept);
    }

    void forget(wl_data_offer* offer) {
        if (offer == nullptr) return;
        // Erasing first means each offer is destroyed only once, even when forgotten twice.
        if (offers_.erase(offer) > 0) wl_data_offer_destroy(offer);
    }

    static constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};
    static constexpr wl_data_device_listener kDeviceListener = {on_data_offer, on_enter, on_leave,
                                                                on_motion,     on_drop,  on_selection};
    static constexpr wl_data_offer_listener kOfferListener = {on_offer_type, on_source_actions, on_action};

    wl_display* display_;
    wl_seat* seat_;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_data_device_manager* manager_ = nullptr;
    wl_data_device* device_ = nullptr;
    std::map<wl_data_offer*, std::vector<std::string>> offers_;
    std::vector<std::string> selection_types_;
};

}  // namespace

// Uses GDK's default seat and its own wl_display; null is returned at each missing piece, and a
// watch without a data device is dropped.
std::unique_ptr<WaylandSelectionWatch> WaylandSelectionWatch::create(GdkDisplay* display) {
    if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (seat == nullptr) return nullptr;
    wl_seat* wayland_seat = gdk_wayland_seat_get_wl_seat(seat);
    if (wayland_seat == nullptr) return nullptr;
    auto watch = std::make_unique<DataDeviceWatch>(gdk_wayland_display_get_wl_display(display), wayland_seat);
    if (!watch->usable()) return nullptr;
    return watch;
}

}  // namespace mv::platform
