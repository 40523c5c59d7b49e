pages: 1 built
repeated pages: 3 from posts/\*\.md
repeated pages: 3 from posts/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 7 written, 0 kept, 0 warnings, 1 draft left out
