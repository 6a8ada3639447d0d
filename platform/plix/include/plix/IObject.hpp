#pragma once

#include <memory>
#include <string>

#include <rttr/type>

#include <plix/Export.hpp>

namespace Zorvex::Plix {

// Root interface of every framework object.
class ZORVEX_PLIX_CORE_API IObject {
public:
    virtual ~IObject() = default;
    virtual std::string ToString() const = 0;

    RTTR_ENABLE()
};

using IObjectPtr = std::shared_ptr<IObject>;

} // namespace Zorvex::Plix
