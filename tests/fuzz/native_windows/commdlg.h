// Nothing of the common dialogs is used by the native object code.
#pragma once
