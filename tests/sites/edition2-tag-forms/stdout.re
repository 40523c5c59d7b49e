pages: 1 built
built \./webOutput in [0-9]+\.[0-9]{2} s: 1 written, 0 kept, 1 warning
