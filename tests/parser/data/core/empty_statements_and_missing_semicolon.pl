;
;;
print 1
