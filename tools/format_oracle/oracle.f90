! Writes each case of standard input with gfortran's formatted output.
! A case line is "kind|count|format|values": kind d (double precision),
! s (single precision), i (integer) or l (logical), the number of values,
! the format string and the values, read free-form. For each case the
! program writes a line "@@" followed by the case line, then the records.
program format_oracle
  implicit none
  character(len=512) :: line, fmt, vals
  character(len=1) :: kind
  real(8) :: d(64)
  real(4) :: s(64)
  integer :: iv(64)
  logical :: lv(64)
  integer :: n, p1, p2, p3, ios

  do
    read (*, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (line(1:1) == '#' .or. len_trim(line) == 0) cycle
    p1 = index(line, '|')
    p2 = p1 + index(line(p1 + 1:), '|')
    p3 = p2 + index(line(p2 + 1:), '|')
    kind = line(1:p1 - 1)
    read (line(p1 + 1:p2 - 1), *) n
    fmt = line(p2 + 1:p3 - 1)
    vals = line(p3 + 1:)
    write (*, '(a)') '@@' // trim(line)
    select case (kind)
    case ('d')
      read (vals, *) d(1:n)
      write (*, fmt) d(1:n)
    case ('s')
      read (vals, *) s(1:n)
      write (*, fmt) s(1:n)
    case ('i')
      read (vals, *) iv(1:n)
      write (*, fmt) iv(1:n)
    case ('l')
      read (vals, *) lv(1:n)
      write (*, fmt) lv(1:n)
    end select
  end do
end program format_oracle
