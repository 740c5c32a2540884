// Included ahead of every program source in the image build: the start-up
// code calls `main` by its plain symbol name, which a freestanding C++
// compile would otherwise mangle.
#pragma once

#ifdef __cplusplus
extern "C" int main(void);
#endif
