/*
 * A caller of libwren32 written in C: it prints what each call answered, one line per call,
 * for the test that starts it.
 *
 *   wren32_c_client HOST CODE VALUE
 *
 *   before <result> <buffer>    NrvGet(210) before InitClient, into a buffer holding "untouched"
 *   init <result>               InitClient(HOST)
 *   get 210 <result> <value>    NrvGet(210)
 *   set <CODE> <result>         NrvSet(CODE, VALUE)
 *   get <CODE> <result> <value> NrvGet(CODE)
 *   register <result>           NrvRegisterEventCallBack(210, no observer)
 */

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wren32/wren32.h"

static void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
    fflush(stdout);
}

int main(int argc, char** argv) {
    char value[WREN32_VALUE_MAX];
    int32_t code;
    int32_t result;

    if (argc != 4) {
        fprintf(stderr, "usage: %s HOST CODE VALUE\n", argv[0]);
        return 2;
    }
    code = (int32_t)atoi(argv[2]);

    strcpy(value, "untouched");
    result = NrvGet(210, value);
    Line("before %d %s", (int)result, value);

    Line("init %d", (int)InitClient(argv[1]));

    value[0] = '\0';
    result = NrvGet(210, value);
    Line("get 210 %d %s", (int)result, value);

    Line("set %d %d", (int)code, (int)NrvSet(code, argv[3]));

    value[0] = '\0';
    result = NrvGet(code, value);
    Line("get %d %d %s", (int)code, (int)result, value);

    Line("register %d", (int)NrvRegisterEventCallBack(210, NULL));
    return 0;
}
