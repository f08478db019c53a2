# 32-bit x86, the system's target platform, built on an x86_64 Debian host with multilib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
# The tests run directly where the build host's kernel runs 32-bit programs (its 32-bit loader
# starts), under user-mode emulation where it does not; with ORX_EMULATE_32_BIT always under
# emulation, as in CI, so that a test that starts a built program on its own, without the
# emulator, fails on every machine and not only on some.
execute_process(COMMAND /lib/ld-linux.so.2 --version RESULT_VARIABLE runs_32_bit
                OUTPUT_QUIET ERROR_QUIET)
if(ORX_EMULATE_32_BIT OR NOT runs_32_bit EQUAL 0)
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
endif()
