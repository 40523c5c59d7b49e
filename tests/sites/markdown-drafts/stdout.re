repeated pages: 1 from posts/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 0 written, 1 kept, 0 warnings, 1 draft left out
removed \./webOutput/draft\.html
