#ifndef SYSTEMUSERNAME_H
#define SYSTEMUSERNAME_H

// The platform's side of userName, shaped like the Windows call GetUserNameW: writes the login
// name of the process's effective user and a terminating zero into buffer, which holds size
// UTF-16 characters. False when the name cannot be had or does not fit with its zero.
bool systemUserName(char16_t *buffer, int size);

#endif
