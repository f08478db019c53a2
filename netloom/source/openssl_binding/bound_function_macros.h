// Parameter lists of the forwarding functions, from their parameter types alone: the function
// tables (*_functions.def) name each parameter by its type, and these make the names.
#pragma once

// The types push the numbers to the right, and the eleventh argument is the count. For (int,
// char*), t3 to t10 take 10 down to 3, so count is 2. This holds for 1 to 10 types; an empty list
// also counts as 1.
#define NETLOOM_COUNT_TYPES(...) NETLOOM_COUNT_TYPES_(__VA_ARGS__, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define NETLOOM_COUNT_TYPES_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, count, ...) count

// The extra step expands the count before ## pastes it; pasting directly would join the unexpanded
// macro name.
#define NETLOOM_JOIN(a, b) NETLOOM_JOIN_(a, b)
#define NETLOOM_JOIN_(a, b) a##b

// "T1 a1, T2 a2, ..." and "a1, a2, ...".
#define NETLOOM_PARAMETERS(...) \
    NETLOOM_JOIN(NETLOOM_PARAMETERS_, NETLOOM_COUNT_TYPES(__VA_ARGS__))(__VA_ARGS__)
// The types serve only to choose the list by their number, so no argument list follows the joined
// name.
#define NETLOOM_ARGUMENTS(...) \
    NETLOOM_JOIN(NETLOOM_ARGUMENTS_, NETLOOM_COUNT_TYPES(__VA_ARGS__))

// The name is put after the type, so a function pointer type must come in through an alias.
#define NETLOOM_PARAMETERS_1(t1) t1 a1
#define NETLOOM_PARAMETERS_2(t1, t2) t1 a1, t2 a2
#define NETLOOM_PARAMETERS_3(t1, t2, t3) t1 a1, t2 a2, t3 a3
#define NETLOOM_PARAMETERS_4(t1, t2, t3, t4) t1 a1, t2 a2, t3 a3, t4 a4
#define NETLOOM_PARAMETERS_5(t1, t2, t3, t4, t5) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5
#define NETLOOM_PARAMETERS_6(t1, t2, t3, t4, t5, t6) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6
#define NETLOOM_PARAMETERS_7(t1, t2, t3, t4, t5, t6, t7) \
    t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7
#define NETLOOM_PARAMETERS_8(t1, t2, t3, t4, t5, t6, t7, t8) \
    t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8
#define NETLOOM_PARAMETERS_9(t1, t2, t3, t4, t5, t6, t7, t8, t9) \
    t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9
#define NETLOOM_PARAMETERS_10(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10) \
    t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10

#define NETLOOM_ARGUMENTS_1 a1
#define NETLOOM_ARGUMENTS_2 a1, a2
#define NETLOOM_ARGUMENTS_3 a1, a2, a3
#define NETLOOM_ARGUMENTS_4 a1, a2, a3, a4
#define NETLOOM_ARGUMENTS_5 a1, a2, a3, a4, a5
#define NETLOOM_ARGUMENTS_6 a1, a2, a3, a4, a5, a6
#define NETLOOM_ARGUMENTS_7 a1, a2, a3, a4, a5, a6, a7
#define NETLOOM_ARGUMENTS_8 a1, a2, a3, a4, a5, a6, a7, a8
#define NETLOOM_ARGUMENTS_9 a1, a2, a3, a4, a5, a6, a7, a8, a9
#define NETLOOM_ARGUMENTS_10 a1, a2, a3, a4, a5, a6, a7, a8, a9, a10
