#pragma once
// The session's instances, one per type (the screens' forms and data modules): made on first
// use, freed when released or at the session's end.
#include <functional>
#include <typeindex>
#include <vector>

namespace platform::web {

class Form;

class InstanceRegistry {
  public:
    void Register(std::type_index type, void* object, void (*destroy)(void*), Form* form);
    void* Find(std::type_index type) const;
    // Takes the instance out of the registry, to be freed by FreeReleased; false when it is not
    // registered.
    bool Release(void* instance);
    // Frees the released instances, oldest first; before_destroy runs for each that is a form.
    using BeforeDestroy = std::function<void(Form&)>;
    void FreeReleased(const BeforeDestroy& before_destroy);
    // Frees every instance, the newest first.
    void FreeAll(const BeforeDestroy& before_destroy);

  private:
    struct Instance {
        std::type_index type;
        void* object;
        void (*destroy)(void*);
        Form* form;
    };
    std::vector<Instance> instances_;
    std::vector<Instance> released_;
};

}  // namespace platform::web
