// The far-owner table: the component of a property that does not lie inside it.
#include <unordered_map>

#include "hosting/Vcl.h"

namespace kivra::hosting {

namespace {

std::unordered_map<const void*, TComponent*>& farOwners()
{
    static std::unordered_map<const void*, TComponent*> owners;
    return owners;
}

}  // namespace

void kyKeepFarOwner(const void* property, TComponent* owner)
{
    farOwners()[property] = owner;
}

void kyForgetFarOwner(const void* property)
{
    farOwners().erase(property);
}

TComponent* kyFarOwner(const void* property)
{
    const auto it = farOwners().find(property);
    return it == farOwners().end() ? nullptr : it->second;
}

}  // namespace kivra::hosting
