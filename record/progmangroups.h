#pragma once
// The groups of the prefix's Program Manager, asked and changed over its DDE
// socket: a group's items by a Request, DeleteGroup, and CreateGroup with one
// AddItem per item to make a group again.

#include "record/uninstall.h"

namespace corv {

class ProgmanGroups : public GroupControl {
public:
    Result<Items> items(const QString& group) override;
    Result<> deleteGroup(const QString& group) override;
    Result<> createGroup(const QString& group, const QList<GroupItem>& items) override;
};

} // namespace corv
