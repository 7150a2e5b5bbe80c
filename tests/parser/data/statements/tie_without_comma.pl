tie %h;
1;
