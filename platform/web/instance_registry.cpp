/*
 * Holds a session's type-erased instances, each with its destroy function and, for forms, its
 * Form; lookups return the oldest of a type, and releasing moves an instance to a waiting list
 * that is freed later, with before_destroy run on a form before its destroy function.
 */
#include "platform/web/instance_registry.h"

#include <algorithm>

namespace platform::web {

void InstanceRegistry::Register(std::type_index type, void* object, void (*destroy)(void*),
                                Form* form) {
    instances_.push_back(Instance{type, object, destroy, form});
}

void* InstanceRegistry::Find(std::type_index type) const {
    for (const auto& i : instances_)
        if (i.type == type) return i.object;
    return nullptr;
}

bool InstanceRegistry::Release(void* instance) {
    if (!instance) return false;
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const Instance& i) { return i.object == instance; });
    if (it == instances_.end()) return false;
    released_.push_back(*it);
    instances_.erase(it);
    return true;
}

void InstanceRegistry::FreeReleased(const BeforeDestroy& before_destroy) {
    while (!released_.empty()) {
        Instance inst = released_.front();
        released_.erase(released_.begin());
        if (Form* f = inst.form) before_destroy(*f);
        inst.destroy(inst.object);
    }
}

void InstanceRegistry::FreeAll(const BeforeDestroy& before_destroy) {
    // Each newest instance is queued and freed before the next is taken, and instances_ is re-read
    // every turn, so instances a destructor releases or registers are freed as well.
    while (!instances_.empty()) {
        Instance inst = instances_.back();
        instances_.pop_back();
        released_.push_back(inst);
        FreeReleased(before_destroy);
    }
    FreeReleased(before_destroy);
}

}  // namespace platform::web
