#include "WmfCore.h"

namespace clipwerk::wmf {

HRESULT CoInitialize(void*)
{
    return S_OK;
}

void CoUninitialize() {}

} // namespace clipwerk::wmf
