#pragma once

// The type codes the library knows but does not act on: every operation answers false.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_user final : public param_base
{
    using param_base::param_base;
};

class param_color final : public param_base
{
    using param_base::param_base;
};

class param_motion final : public param_base
{
    using param_base::param_base;
};

class param_general final : public param_base
{
    using param_base::param_base;
};

class param_main_stream final : public param_base
{
    using param_base::param_base;
};

class param_sub_stream final : public param_base
{
    using param_base::param_base;
};

class param_image_control final : public param_base
{
    using param_base::param_base;
};

}  // namespace kq_onvifs
